// The built module as a host sees it: its exported symbols and dependencies,
// and its factory reached through the exported C entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <md5.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "host/host.h"

namespace velkin::host {
namespace {

const std::string bundlePath = VORTALIS_BUNDLE_PATH;
// Joined directly to an ID suffix before hashing, with no separator added, so the prefix must
// bring its own.
const std::string classPrefix = VORTALIS_CLASS_PREFIX;
const std::string makerURL = VORTALIS_MAKER_URL;

// Returns the command's standard output. The text goes through a shell, which is why callers put
// the module path in single quotes. A failed start gives an empty string and records nothing here.
// Callers notice because each one also looks for something that must be present, such as libc or
// the GNU_STACK line.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command and yields its exit status. A nonzero status fails the test, but
  // the output read so far is still returned.
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// ASSERT macros need a function returning void, so a failed open is recorded with ADD_FAILURE and
// comes back as null. Callers must stop on null themselves, hence the ASSERT_TRUE after each call.
std::shared_ptr<Module> openModule() {
  auto m = Module::Open(bundlePath);
  if (!m) ADD_FAILURE() << m.error().Message();
  return m ? *m : nullptr;
}

// What the class ID of an ID string must be, computed independently.
ClassID expectedCID(const std::string& id) {
  ClassID d{};
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  MD5Final(d.data(), &ctx);
  // Bytes 6 and 8 get the UUID version and variant bits: the high nibble of byte 6 becomes 4 and
  // the top two bits of byte 8 become 10. A digest byte of 0xFF turns into 0x4F at index 6 and
  // 0xBF at index 8.
  d[6] = uint8_t((d[6] & 0x0F) | 0x40);
  d[8] = uint8_t((d[8] & 0x3F) | 0x80);
  return d;
}

TEST(ModuleBinary, ExportsExactlyTheThreeEntryPoints) {
  std::istringstream lines(run("nm -D --defined-only '" + ModulePath(bundlePath) + "'"));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // The symbol name is the last column of an nm line. Without a space, npos + 1 wraps to 0 and
    // the whole line is kept.
    names.insert(line.substr(line.find_last_of(' ') + 1));
  }
  // Comparing whole sets fails on an extra export as well as on a missing one.
  EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

// Answers for the way this test was compiled, not by inspecting the module, so both have to be
// built with the same sanitizer setting.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

TEST(ModuleBinary, CarriesItsOwnCxxRuntime) {
  // Direct dependencies, whatever the build.
  std::istringstream lines(run("readelf -dW '" + ModulePath(bundlePath) + "'"));
  std::set<std::string> needed;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    size_t open = line.find('['), close = line.find(']');
    if (open != std::string::npos && close != std::string::npos) {
      // Takes the text between the brackets: "[libc.so.6]" gives "libc.so.6".
      needed.insert(line.substr(open + 1, close - open - 1));
    }
  }
  // Also shows that the parsing worked; with an empty set the loop below would check nothing.
  EXPECT_TRUE(needed.contains("libc.so.6"));
  for (const std::string& lib : needed) {
    EXPECT_EQ(lib.find("libstdc++"), std::string::npos) << lib;
    EXPECT_EQ(lib.find("libgcc_s"), std::string::npos) << lib;
  }
  // Everything the loader would map. A sanitizer runtime brings in libstdc++
  // on its own, so only a plain build can show the whole picture.
  if (sanitized()) GTEST_SKIP() << "ldd of a sanitizer build lists the sanitizer's own runtime";
  // ldd follows dependencies of dependencies, so a C++ runtime pulled in indirectly shows up here
  // though readelf does not list it.
  std::string deps = run("ldd '" + ModulePath(bundlePath) + "'");
  EXPECT_NE(deps.find("libc.so"), std::string::npos) << deps;
  EXPECT_EQ(deps.find("libstdc++"), std::string::npos) << deps;
  EXPECT_EQ(deps.find("libgcc_s"), std::string::npos) << deps;
  EXPECT_EQ(deps.find("not found"), std::string::npos) << deps;
}

TEST(ModuleBinary, StackIsNotExecutable) {
  std::istringstream lines(run("readelf -lW '" + ModulePath(bundlePath) + "'"));
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("GNU_STACK") == std::string::npos) continue;
    found = true;
    // The spaces around RW matter: they keep the flags "RWE" from matching.
    EXPECT_NE(line.find(" RW "), std::string::npos) << line;
    EXPECT_EQ(line.find("RWE"), std::string::npos) << line;
  }
  // Without a GNU_STACK header the loop checks nothing, and the system may then fall back to an
  // executable stack, so its absence must fail too.
  EXPECT_TRUE(found);
}

TEST(ModuleFactory, FiveClassesInEditionOrder) {
  auto module = openModule();
  ASSERT_TRUE(module);
  auto factory = module->GetFactory();
  ASSERT_TRUE(factory) << factory.error().Message();
  auto classes = factory->Classes();
  ASSERT_TRUE(classes) << classes.error().Message();

  struct Want {
    const char* idSuffix;
    const char* name;
  };
  // The order is part of the check: classOf in process_host.h indexes the same list by edition.
  const Want want[] = {
      {"vortalis", "Vortalis"},
      {"vortalis.retained-gui", "Vortalis (Retained GUI)"},
      {"vortalis.retained-headless", "Vortalis (Retained Headless)"},
      {"vortalis.2008", "Vortalis (2008)"},
      {"vortalis.studio", "Vortalis (Studio)"},
  };
  ASSERT_EQ(classes->size(), std::size(want));
  char category[32] = {};
  // Copies the 18 characters only. The other 14 bytes stay zero, so the 32-byte comparison below
  // also checks the padding.
  std::memcpy(category, "Audio Module Class", 18);
  std::set<ClassID> cids;
  for (size_t i = 0; i < std::size(want); ++i) {
    const ClassInfo& c = (*classes)[i];
    EXPECT_EQ(c.name, want[i].name) << i;
    EXPECT_EQ(c.cid, expectedCID(classPrefix + want[i].idSuffix)) << want[i].name;
    EXPECT_EQ(c.cid[6] & 0xF0, 0x40) << i;
    EXPECT_EQ(c.cid[8] & 0xC0, 0x80) << i;
    EXPECT_EQ(c.cardinality, 2147483647) << i;
    EXPECT_EQ(std::memcmp(c.raw.category, category, 32), 0) << i;
    // The name field is zero-filled after the text.
    for (size_t b = c.name.size(); b < 64; ++b) ASSERT_EQ(c.raw.name[b], 0) << i;
    cids.insert(c.cid);
  }
  // A set drops duplicates, so a smaller size means two classes share an ID.
  EXPECT_EQ(cids.size(), std::size(want));
  // Valid indexes are 0 to 4; 5 is the first one past the end.
  EXPECT_FALSE(factory->GetClassInfo(5));
  EXPECT_FALSE(factory->GetClassInfo(-1));
}

TEST(ModuleFactory, FactoryInformation) {
  auto module = openModule();
  ASSERT_TRUE(module);
  auto factory = module->GetFactory();
  ASSERT_TRUE(factory);
  auto info = factory->Info();
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->vendor, "Tallowmere Audio Project");
  EXPECT_EQ(info->url, makerURL);
  EXPECT_EQ(info->email, "");
  EXPECT_EQ(info->flags, 16);
  Steinberg_PFactoryInfo zeroEmail{};
  // Compares the full raw field, so bytes after the terminator must be zero as well.
  EXPECT_EQ(std::memcmp(info->raw.email, zeroEmail.email, sizeof zeroEmail.email), 0);
}

TEST(ModuleFactory, OnlyVersionOneOfTheFactoryInterface) {
  auto module = openModule();
  ASSERT_TRUE(module);
  auto factory = module->GetFactory();
  ASSERT_TRUE(factory);
  for (const char* iid : {Steinberg_IPluginFactory2_iid, Steinberg_IPluginFactory3_iid}) {
    Steinberg_tresult r = 0;
    auto f2 = factory->Raw().Query<Steinberg_IPluginFactory2>(iid, &r);
    EXPECT_EQ(r, Steinberg_kNoInterface);
    EXPECT_FALSE(f2);
    // A non-null marker that is never dereferenced. It shows that a refused query writes null
    // instead of leaving the pointer alone.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->Raw().Vtbl().queryInterface(factory->Raw().Get(), iid, &obj),
              Steinberg_kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  // Starts at a value other than the expected one, so a result that is never written fails the
  // check.
  Steinberg_tresult r = -5;
  auto same = factory->Raw().Query<Steinberg_IPluginFactory>(Steinberg_IPluginFactory_iid, &r);
  EXPECT_EQ(r, Steinberg_kResultOk);
  EXPECT_EQ(same.Get(), factory->Raw().Get());
}

TEST(ModuleFactory, OneFactoryUntilTheLastRelease) {
  auto module = openModule();
  ASSERT_TRUE(module);
  // Each call hands out one reference to the shared object. Two calls make a count of 2, which the
  // releases below take to 1 and then 0. The test takes no other factory reference, since one
  // would keep the count above zero.
  Steinberg_IPluginFactory* a = module->GetPluginFactory();
  Steinberg_IPluginFactory* b = module->GetPluginFactory();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->lpVtbl->release(a), 1u);
  EXPECT_EQ(b->lpVtbl->release(b), 0u);
  // The next one is a new object: it starts over at one reference.
  Steinberg_IPluginFactory* c = module->GetPluginFactory();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lpVtbl->addRef(c), 2u);
  EXPECT_EQ(c->lpVtbl->release(c), 1u);
  EXPECT_EQ(c->lpVtbl->countClasses(c), 5);
  EXPECT_EQ(c->lpVtbl->release(c), 0u);
}

TEST(ModuleFactory, CreateInstanceArgumentChecks) {
  auto module = openModule();
  ASSERT_TRUE(module);
  auto factory = module->GetFactory();
  ASSERT_TRUE(factory);
  // Supplies a registered class ID, so that in the null checks below only the argument under test
  // is wrong.
  auto first = factory->GetClassInfo(0);
  ASSERT_TRUE(first);
  const ClassID unknown = expectedCID(classPrefix + "no-such-class");
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstanceRaw(unknown, Steinberg_Vst_IComponent_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  const auto& t = factory->Raw().Vtbl();
  auto* f = factory->Raw().Get();
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(t.createInstance(f, nullptr, Steinberg_Vst_IComponent_iid, &obj),
            Steinberg_kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(t.createInstance(f, first->raw.cid, nullptr, &obj), Steinberg_kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(t.createInstance(f, first->raw.cid, Steinberg_Vst_IComponent_iid, nullptr),
            Steinberg_kInvalidArgument);
  EXPECT_EQ(t.getFactoryInfo(f, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(t.getClassInfo(f, 0, nullptr), Steinberg_kInvalidArgument);
}

TEST(ModuleEntryPoints, EntryAndExitChangeNothing) {
  auto module = openModule();
  ASSERT_TRUE(module);
  // RTLD_NOLOAD succeeds only if the library is already loaded, so the symbols come from the copy
  // the module opened. It still adds a reference, which the dlclose at the end gives back.
  void* handle = dlopen(module->Path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto entry = reinterpret_cast<Steinberg_ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<Steinberg_ModuleExitProc>(dlsym(handle, "ModuleExit"));
  ASSERT_TRUE(entry && exit);
  Steinberg_IPluginFactory* f = module->GetPluginFactory();
  EXPECT_TRUE(entry(nullptr));
  EXPECT_TRUE(exit());
  // A second exit with no matching entry must still report success.
  EXPECT_TRUE(exit());
  // The factory survives ModuleExit, and so does the class registry.
  EXPECT_EQ(f->lpVtbl->countClasses(f), 5);
  Steinberg_IPluginFactory* g = module->GetPluginFactory();
  EXPECT_EQ(g, f);
  // f and g are the same object holding two references, one per GetPluginFactory call, so both
  // releases are needed.
  g->lpVtbl->release(g);
  f->lpVtbl->release(f);
  dlclose(handle);
}

TEST(ModuleEntryPoints, ReopenedModuleKeepsItsRegistry) {
  for (int i = 0; i < 3; ++i) {
    auto module = openModule();
    ASSERT_TRUE(module);
    // Declared after the module, so in each round the factory is destroyed first, while the module
    // is still held.
    auto factory = module->GetFactory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->CountClasses(), 5) << "open " << i;
  }
}

TEST(HostLibrary, OpenErrors) {
  auto missing = Module::Open("/nonexistent/Nothing.vst3");
  ASSERT_FALSE(missing);
  // rfind with position 0 matches only at the start of the message. The rest comes from the loader
  // and is left unchecked.
  EXPECT_EQ(missing.error().Message().rfind(
                "host: load \"/nonexistent/Nothing.vst3/Contents/x86_64-linux/Nothing.so\": ", 0),
            0u)
      << missing.error().Message();
}

TEST(HostLibrary, ModulePath) {
  struct Case {
    const char* bundle;
    const char* want;
  };
  // The library is named after the last path component without ".vst3". A trailing slash is
  // ignored, and a name without that extension is used whole.
  const Case cases[] = {
      {"/a/Vortalis.vst3", "/a/Vortalis.vst3/Contents/x86_64-linux/Vortalis.so"},
      {"/a/Vortalis.vst3/", "/a/Vortalis.vst3/Contents/x86_64-linux/Vortalis.so"},
      {"rel/X.vst3", "rel/X.vst3/Contents/x86_64-linux/X.so"},
      {"/a/Plain", "/a/Plain/Contents/x86_64-linux/Plain.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModulePath(c.bundle), c.want) << c.bundle;
}

}  // namespace
}  // namespace velkin::host
