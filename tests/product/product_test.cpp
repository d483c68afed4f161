// Product registration: factory information and the class registry.
#include "product/product.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/error.h"

namespace velkin::product {
namespace {

// The least a plug-in needs to be registered: only its ID and name vary. CreateProcessor returns
// null, so these tests can list the classes but not run one.
class fakePlugin : public framework::Plugin {
 public:
  fakePlugin(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  framework::Info GetInfo() const override {
    return {.id = id_, .name = name_, .version = "1", .vendor = "V", .category = "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() const override { return nullptr; }

 private:
  std::string id_, name_;
};

// Every call makes a new object. Two calls with the same ID therefore give different pointers, and
// a duplicate can only be found through the ID.
PluginRef plug(std::string id, std::string name = "Name") {
  return std::make_shared<fakePlugin>(std::move(id), std::move(name));
}

class Registry : public ::testing::Test {
 protected:
  // The registry and the factory information outlive a single test, so both ends reset them:
  // before, against leftovers of other tests, and after, to leave nothing behind.
  void SetUp() override { ResetForTesting(); }
  void TearDown() override { ResetForTesting(); }
};

TEST_F(Registry, NothingPublishedBeforeRegistration) {
  EXPECT_EQ(Classes(), nullptr);
  EXPECT_EQ(CurrentFactoryInfo(), DefaultFactoryInfo());
  EXPECT_EQ(CurrentFactoryInfo().vendor, "Velkin");
  EXPECT_FALSE(CurrentFactoryInfo().url.empty());
  EXPECT_FALSE(CurrentFactoryInfo().email.empty());
  EXPECT_LE(CurrentFactoryInfo().url.size(), 255u);
  EXPECT_LE(CurrentFactoryInfo().email.size(), 127u);
}

TEST_F(Registry, PublishesClassesInOrderWithDerivedIDs) {
  auto a = plug("org.example.a", "Alpha");
  auto b = plug("org.example.b", "Beta");
  // An Error converts to true when it holds a failure, so ASSERT_FALSE means that registration
  // succeeded.
  ASSERT_FALSE(RegisterClasses({a, b}));
  const ClassList* list = Classes();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].plugin, a);
  EXPECT_EQ((*list)[0].name, "Alpha");
  EXPECT_EQ((*list)[0].cid, framework::GenerateDeterministicUID("org.example.a"));
  EXPECT_EQ((*list)[1].plugin, b);
  EXPECT_EQ((*list)[1].name, "Beta");
  EXPECT_EQ((*list)[1].cid, framework::GenerateDeterministicUID("org.example.b"));
  EXPECT_NE((*list)[0].cid, (*list)[1].cid);
}

TEST_F(Registry, ClassErrorsPublishNothing) {
  struct Case {
    const char* name;
    std::vector<PluginRef> plugins;
    std::string want;
  };
  // The index in each message is the zero-based position of the first offending plug-in. In the
  // duplicate cases that is the second occurrence, and a different name does not make it
  // acceptable. A quote inside an ID is escaped in the message.
  const Case cases[] = {
      {"empty list", {}, "register classes: at least one plugin is required"},
      {"nil first", {nullptr, plug("org.a")}, "register class 0: plugin is nil"},
      {"nil later", {plug("org.a"), plug("org.b"), nullptr}, "register class 2: plugin is nil"},
      {"empty ID", {plug("org.a"), plug("")}, "register class 1: plugin ID cannot be empty"},
      {"duplicate",
       {plug("org.a"), plug("org.a", "Other")},
       "register class 1: duplicate class ID for \"org.a\""},
      {"duplicate later",
       {plug("org.a"), plug("org.b"), plug("org.b")},
       "register class 2: duplicate class ID for \"org.b\""},
      {"duplicate quoted",
       {plug("q\"x"), plug("q\"x")},
       "register class 1: duplicate class ID for \"q\\\"x\""},
  };
  for (const auto& c : cases) {
    // Without this reset, a list published by one case could hide or cause a failure in the next.
    ResetForTesting();
    Error err = RegisterClasses(c.plugins);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.want) << c.name;
    EXPECT_EQ(Classes(), nullptr) << c.name;
  }
}

TEST_F(Registry, FailedRegistrationKeepsTheEarlierList) {
  ASSERT_FALSE(RegisterClasses({plug("org.first", "First")}));
  const ClassList* before = Classes();
  ASSERT_TRUE(RegisterClasses({plug("org.x"), plug("org.x")}));
  ASSERT_TRUE(RegisterClasses({}));
  // Compares the pointers, so even an equal list built anew would fail.
  EXPECT_EQ(Classes(), before);
  ASSERT_EQ(Classes()->size(), 1u);
  EXPECT_EQ((*Classes())[0].name, "First");
}

TEST_F(Registry, ReplacedListStaysReadable) {
  ASSERT_FALSE(RegisterClasses({plug("org.one", "One")}));
  const ClassList* old = Classes();
  ASSERT_FALSE(RegisterClasses({plug("org.two", "Two"), plug("org.three", "Three")}));
  // The old list is still alive here, so the new one cannot have been given the same address.
  EXPECT_NE(Classes(), old);
  EXPECT_EQ(Classes()->size(), 2u);
  // A reader that loaded the old pointer before the swap still sees it whole.
  ASSERT_EQ(old->size(), 1u);
  EXPECT_EQ((*old)[0].name, "One");
}

TEST_F(Registry, ProductWithoutClassesChangesNothing) {
  // Without classes Register succeeds but does nothing at all: even the filled-in factory
  // information is not taken over.
  Product p{.name = "Empty",
            .factory = {.vendor = "Someone", .url = "https://x", .email = "a@b"},
            .classes = {}};
  EXPECT_FALSE(Register(p));
  EXPECT_EQ(Classes(), nullptr);
  EXPECT_EQ(CurrentFactoryInfo(), DefaultFactoryInfo());
}

TEST_F(Registry, ProductFactoryInfoReplacedWhole) {
  struct Case {
    const char* name;
    FactoryInfo given;
    FactoryInfo want;
  };
  const FactoryInfo defaults = DefaultFactoryInfo();
  // One non-empty field is enough to replace all three, and the empty ones stay empty instead of
  // being filled from the defaults. Only a wholly empty value leaves the current information
  // alone.
  const Case cases[] = {
      {"full", {"V", "https://v", "v@v"}, {"V", "https://v", "v@v"}},
      {"empty e-mail stays empty", {"V", "https://v", ""}, {"V", "https://v", ""}},
      {"vendor only", {"V", "", ""}, {"V", "", ""}},
      {"e-mail only", {"", "", "v@v"}, {"", "", "v@v"}},
      {"all empty keeps the defaults", {"", "", ""}, defaults},
  };
  for (const auto& c : cases) {
    ResetForTesting();
    Product p{.name = "P", .factory = c.given, .classes = {plug("org.p")}};
    ASSERT_FALSE(Register(p)) << c.name;
    EXPECT_EQ(CurrentFactoryInfo(), c.want) << c.name;
    ASSERT_NE(Classes(), nullptr) << c.name;
    EXPECT_EQ(Classes()->size(), 1u) << c.name;
  }
}

TEST_F(Registry, AllEmptyFactoryKeepsAnEarlierOne) {
  SetFactoryInfo({"Earlier", "https://earlier", "e@e"});
  ASSERT_FALSE(Register({.name = "P", .factory = {}, .classes = {plug("org.p")}}));
  EXPECT_EQ(CurrentFactoryInfo(), (FactoryInfo{"Earlier", "https://earlier", "e@e"}));
}

TEST_F(Registry, ProductErrorIsPrefixedAndFactoryInfoStays) {
  Product p{.name = "Vortalis",
            .factory = {.vendor = "V", .url = "https://v", .email = ""},
            .classes = {plug("org.same"), plug("org.same")}};
  Error err = Register(p);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Vortalis: register class 1: duplicate class ID for \"org.same\"");
  EXPECT_EQ(Classes(), nullptr);
  // The factory information is set even though the classes are refused, so a failed Register is
  // not undone as a whole.
  EXPECT_EQ(CurrentFactoryInfo(), (FactoryInfo{"V", "https://v", ""}));
}

TEST_F(Registry, WrappedValidationErrorKeepsItsCause) {
  Error inner = framework::ValidateUID(framework::Info{});
  ASSERT_TRUE(inner);
  Error err = Register({.name = "P", .factory = {}, .classes = {plug("")}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "P: register class 0: plugin ID cannot be empty");
  // The cause must be found through two layers of added text, the class index and the product
  // name.
  EXPECT_TRUE(Is(err, inner));
}

TEST_F(Registry, MustRegisterThrowsTheErrorText) {
  Product bad{.name = "Bad", .factory = {}, .classes = {plug("org.a"), nullptr}};
  try {
    MustRegister(bad);
    FAIL() << "MustRegister accepted a nil plug-in";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Bad: register class 1: plugin is nil");
  }
  EXPECT_EQ(Classes(), nullptr);
  // A refused product does not block the registry, and a valid one can be registered right after
  // it.
  EXPECT_NO_THROW(MustRegister({.name = "Good", .factory = {}, .classes = {plug("org.a")}}));
  EXPECT_EQ(Classes()->size(), 1u);
}

// Readers load the list lock-free while a writer republishes; every list a
// reader sees is complete.
TEST_F(Registry, ConcurrentReadersSeeWholeLists) {
  // Publishes a list before the reader starts, so a null pointer seen by the reader counts as an
  // error.
  ASSERT_FALSE(RegisterClasses({plug("org.a"), plug("org.b")}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const ClassList* l = Classes();
      // Every list published here has two plug-ins with the default name, so any other size or
      // name would mean a list seen half built or already freed.
      if (!l || l->size() != 2 || (*l)[0].name != "Name" || (*l)[1].name != "Name") ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // The ID changes with each round, so each of the 200 lists differs from the one before.
    ASSERT_FALSE(RegisterClasses({plug("org.a" + std::to_string(i)), plug("org.b")}));
  }
  // Must come before the join, since the reader loops until it sees the flag.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace velkin::product
