// What every command that drives a plug-in starts from: the module opened
// through its entry points, the class a user named in it, and new instances
// of that class with the user's state file and --set values applied, as a
// host restores a project and a user then edits it.
//
// Threads: the tool runs everything on its [main thread], which is the
// host's user-interface thread for the module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/instance.h"
#include "cli/options.h"
#include "host/host.h"

namespace velkin::tool {

// The bundle used when none is given: the one built beside the tool, else
// the one installed in ~/.vst3.
std::string DefaultBundle();

// A module opened through its entry points, its factory and its classes.
struct LoadedModule {
  std::shared_ptr<host::Module> module;
  std::unique_ptr<host::Factory> factory;
  std::vector<host::ClassInfo> classes;
};
// bundle empty: DefaultBundle(). Error: "bundle %s: no such file or
// directory", or the host library's.
[[nodiscard]] Result<LoadedModule> LoadModule(std::string bundle);
// Whether a class is of the audio-module category.
bool IsAudioClass(const host::ClassInfo& cls);
// The classes of the audio-module category.
std::vector<host::ClassInfo> AudioClasses(const std::vector<host::ClassInfo>& all);

// The class a user named: a class name (ignoring case), an edition
// (archive, retained-gui, retained-headless, 2008), a class index, or a class
// ID in hexadecimal; empty picks the first class.
// Error: "unknown class %q (classes: ...; editions: ...)".
[[nodiscard]] Result<host::ClassInfo> FindClass(const std::vector<host::ClassInfo>& classes,
                                                const std::string& name);

// 32 upper-case hexadecimal digits.
std::string HexID(const host::ClassID& id);

// A loaded module and the audio class a user named in it.
struct ChosenClass {
  LoadedModule loaded;
  host::ClassInfo cls;
};
// Errors: those of LoadModule and FindClass.
[[nodiscard]] Result<ChosenClass> ChooseClass(const std::string& bundle,
                                              const std::string& className);

// A component state given with --state-in.
struct StateFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
// Nothing when path is empty. Error: that of ReadFile.
[[nodiscard]] Result<std::optional<StateFile>> ReadStateFile(const std::string& path);

// The state, when there is one, then every --set in the order given.
// Errors: "%s: %s refuses this state (saved by another class, or not a
// state)", "--set %s=%s: %v" (unknown parameter, refused value),
// "--set %s: %v".
[[nodiscard]] Error ApplySettings(Instance& inst, const std::optional<StateFile>& state,
                                  const std::vector<Assignment>& sets);

// A new instance of the chosen class. Errors: those of Instance::Create.
[[nodiscard]] Result<std::unique_ptr<Instance>> NewInstance(const ChosenClass& chosen);

// A new instance of the chosen class with ApplySettings done.
[[nodiscard]] Result<std::unique_ptr<Instance>> NewInstance(const ChosenClass& chosen,
                                                            const std::optional<StateFile>& state,
                                                            const std::vector<Assignment>& sets);

}  // namespace velkin::tool
