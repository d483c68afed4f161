// The module's exported entry points, the only symbols a host sees. This file
// is compiled into the module itself (not taken from an archive), so the
// linker keeps these symbols and their default visibility.
#include "bridge/factory.h"

#define VELKIN_EXPORT extern "C" __attribute__((visibility("default")))

VELKIN_EXPORT Steinberg_IPluginFactory* GetPluginFactory() {
  return velkin::bridge::GetPluginFactory();
}

// The shared library handle is not needed: nothing is set up per load.
VELKIN_EXPORT bool ModuleEntry(void*) {
  return true;
}

// Changes nothing: neither the factory nor the class registry is torn down,
// since a host may call this while instances still live.
VELKIN_EXPORT bool ModuleExit() {
  return true;
}
