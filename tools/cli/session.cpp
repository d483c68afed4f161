/*
 * Takes a command from a bundle path and a class name to a configured plug-in instance.
 * ChooseClass loads the module, keeps its audio classes and resolves the user's name among them;
 * NewInstance then creates the class from the loaded factory and applies the saved state and
 * settings. The first step that fails ends the chain, and its error goes back through Result or
 * Error.
 */
#include "cli/session.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "base/format.h"
#include "cli/audio.h"

namespace velkin::tool {

namespace {

constexpr const char* kAudioClass = "Audio Module Class";

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True for a directory as well as a plain file, which matters because a VST3 bundle on Linux is a
// directory.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<LoadedModule> LoadModule(std::string bundle) {
  if (bundle.empty()) bundle = DefaultBundle();
  if (!Exists(bundle)) {
    return std::unexpected(Errorf("bundle %s: no such file or directory", bundle));
  }
  auto module = host::Module::Open(bundle);
  if (!module) return std::unexpected(module.error());
  auto factory = (*module)->GetFactory();
  if (!factory) return std::unexpected(factory.error());
  auto classes = factory->Classes();
  if (!classes) return std::unexpected(classes.error());
  // LoadedModule declares the module first, so it is destroyed last, after the factory that came
  // from it. Keep that member order.
  return LoadedModule{*module, std::make_unique<host::Factory>(std::move(*factory)),
                      std::move(*classes)};
}

bool IsAudioClass(const host::ClassInfo& cls) {
  return cls.category == kAudioClass;
}

std::vector<host::ClassInfo> AudioClasses(const std::vector<host::ClassInfo>& all) {
  std::vector<host::ClassInfo> out;
  for (const auto& c : all) {
    if (IsAudioClass(c)) out.push_back(c);
  }
  return out;
}

std::string DefaultBundle() {
#ifdef VORTALIS_BUILT_BUNDLE
  if (Exists(VORTALIS_BUILT_BUNDLE)) return VORTALIS_BUILT_BUNDLE;
#endif
  // Without HOME the path starts at the root directory, and LoadModule's existence check decides
  // whether it is usable.
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.vst3/Vortalis.vst3";
}

std::string HexID(const host::ClassID& id) {
  std::string s;
  for (uint8_t b : id) s += Sprintf("%02X", b);
  return s;
}

// Forms are tried in a fixed order: class name, edition, class ID, index. So "2008" is taken as an
// edition, while "2" gets as far as the index and picks the third class.
Result<host::ClassInfo> FindClass(const std::vector<host::ClassInfo>& classes,
                                  const std::string& name) {
  if (classes.empty()) return std::unexpected(Error::New("the module has no audio classes"));
  if (name.empty()) return classes.front();
  // The editions by the names users know them by.
  static const struct {
    const char* alias;
    const char* className;
  } kEditions[] = {
      {"archive", "Vortalis"},
      {"retained-gui", "Vortalis (Retained GUI)"},
      {"retainedgui", "Vortalis (Retained GUI)"},
      {"retained-headless", "Vortalis (Retained Headless)"},
      {"retainedhost", "Vortalis (Retained Headless)"},
      {"2008", "Vortalis (2008)"},
      {"archive2008", "Vortalis (2008)"},
      {"studio", "Vortalis (Studio)"},
  };
  // Aliases are compared with this lowered text as they stand, so a new entry in kEditions must be
  // lower case.
  std::string want = Lower(name);
  for (const auto& c : classes) {
    if (Lower(c.name) == want) return c;
  }
  // An alias whose class is absent from the list does not fail here; the search goes on to the
  // later forms.
  for (const auto& e : kEditions) {
    if (want != e.alias) continue;
    for (const auto& c : classes) {
      if (c.name == e.className) return c;
    }
  }
  for (const auto& c : classes) {
    if (Lower(HexID(c.cid)) == want) return c;
  }
  // One digit only, counted from zero: with three classes "0" to "2" match, and "3" or "10" ends
  // in the error below.
  if (want.size() == 1 && want[0] >= '0' && want[0] <= '9' &&
      size_t(want[0] - '0') < classes.size()) {
    return classes[size_t(want[0] - '0')];
  }
  std::string names;
  for (const auto& c : classes) names += (names.empty() ? "" : ", ") + c.name;
  return std::unexpected(Errorf(
      "unknown class %q (classes: %s; editions: archive, retained-gui, retained-headless, 2008, "
      "studio)",
      name, names));
}

Result<ChosenClass> ChooseClass(const std::string& bundle, const std::string& className) {
  auto loaded = LoadModule(bundle);
  if (!loaded) return std::unexpected(loaded.error());
  // Filtering comes first, so an index counts audio classes only and an empty list gives the "no
  // audio classes" error.
  auto cls = FindClass(AudioClasses(loaded->classes), className);
  if (!cls) return std::unexpected(cls.error());
  return ChosenClass{std::move(*loaded), std::move(*cls)};
}

Result<std::optional<StateFile>> ReadStateFile(const std::string& path) {
  if (path.empty()) return std::optional<StateFile>();
  auto bytes = ReadFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<StateFile>(StateFile{path, std::move(*bytes)});
}

Error ApplySettings(Instance& inst, const std::optional<StateFile>& state,
                    const std::vector<Assignment>& sets) {
  // The state goes first so that a setting for the same parameter overrides the saved value.
  if (state) {
    if (Error err = inst.SetState(state->bytes)) {
      return Errorf("%s: %s refuses this state (saved by another class, or not a state)",
                    state->path, inst.Name());
    }
  }
  // Stops at the first failure, leaving the state and earlier settings applied to the instance.
  for (const Assignment& a : sets) {
    auto p = inst.FindParameter(a.name);
    if (!p) return Errorf("--set %s=%s: %v", a.name, a.text, p.error());
    auto v = inst.ParseValue(*p, a.text);
    if (!v) return Errorf("--set %s=%s: %v", a.name, a.text, v.error());
    if (Error err = inst.SetNormalized(p->id, *v)) return Errorf("--set %s: %v", a.name, err);
  }
  return {};
}

Result<std::unique_ptr<Instance>> NewInstance(const ChosenClass& chosen) {
  return Instance::Create(*chosen.loaded.factory, chosen.cls);
}

Result<std::unique_ptr<Instance>> NewInstance(const ChosenClass& chosen,
                                              const std::optional<StateFile>& state,
                                              const std::vector<Assignment>& sets) {
  auto inst = NewInstance(chosen);
  if (!inst) return inst;
  // On failure the instance is destroyed here, so the caller never receives one that is only
  // partly configured.
  if (Error err = ApplySettings(**inst, state, sets)) return std::unexpected(err);
  return inst;
}

}  // namespace velkin::tool
