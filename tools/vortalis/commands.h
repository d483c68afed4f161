// The three commands of the vortalis tool. Each returns one error line for
// the user, or nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/host.h"
#include "vortalis/options.h"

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

[[nodiscard]] Error RunList(const ListOptions& opts);
[[nodiscard]] Error RunRender(const RenderOptions& opts);
[[nodiscard]] Error RunBench(const BenchOptions& opts);

}  // namespace velkin::tool
