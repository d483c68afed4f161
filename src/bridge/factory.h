// The C interface layer's plug-in factory: one live IPluginFactory object,
// reference counted, created on demand.
#pragma once

#include "vst3/base.h"

namespace velkin::bridge {

// [main thread, any thread] The module's factory with one more reference: the
// live one, or a new one when none lives. Null only when memory for it cannot
// be obtained. Serialised against the factory's final release, so a factory
// whose count reached zero is never handed out again.
Steinberg_IPluginFactory* GetPluginFactory() noexcept;

// [main thread] A new instance of the class whose 16-byte ID equals cid,
// wrapped in its component object with one reference owned by the caller,
// as its FUnknown face; null when no class matches, the class produces no
// instance, memory runs out or the instance layer faults.
Steinberg_FUnknown* CreateComponent(const char* cid) noexcept;

}  // namespace velkin::bridge
