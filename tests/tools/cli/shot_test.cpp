// The editor pictures of the built tool, run as a user runs it: the errors
// that must leave nothing behind, and pictures of every class that offers
// an editor, taken on a private Xvfb the tool starts itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pngdump/pngfile.h"
#include "support/xvfb.h"
#include "tool_runner.h"

namespace {

using namespace vortalis_test;

const std::string kToolPath = VORTALIS_TOOL_PATH;
const std::string kBundlePath = VORTALIS_BUNDLE_PATH;
// A second bundle whose editor paints known colours, so its pictures can be checked pixel by pixel
// without a reference file.
const std::string kCellsPath = CELLS_BUNDLE_PATH;

// Sets (or with no value, unsets) an environment variable for the scope of
// a test; the tool inherits the environment.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before anything is changed, because setenv may
    // invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the earlier state, including "not set". Several of these in one scope are undone in
  // reverse order of declaration.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after someone else had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Empty means the variable did not exist, which is not the same as existing with an empty value.
  std::optional<std::string> old_;
};

// Searches the PATH of the test process for an executable Xvfb. Tests that need a server call this
// first, before they change the environment, and skip themselves when it is false.
bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it and runs to the end of the string. For "/usr/bin:/bin"
    // the entries are 0 to 8 and 9 to 13; start then becomes 14, past the size of 13, and the loop
    // ends.
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Empty entries, as from a doubled colon or an unset PATH, are passed over instead of being
    // tried as "/Xvfb".
    if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct ErrorCase {
  std::string name;
  std::vector<std::string> args;       // before the bundle options
  std::optional<std::string> display;  // DISPLAY for the tool; nullopt: unset
  bool noXvfb;                         // PATH without Xvfb
  std::string error;                   // the line's start, after "vortalis: "
};

TEST(Shot, ErrorsAreOneLineAndLeaveNoFile) {
  // Every row runs without a usable display and without Xvfb. The rows about a class, path, state
  // or parameter therefore also show that those mistakes are reported before the tool looks for a
  // display.
  const std::vector<ErrorCase> cases = {
      {"unknown class",
       {"--class", "nope", "out.png"},
       std::nullopt,
       true,
       "unknown class \"nope\" (classes: Vortalis, "},
      {"unwritable path",
       {"missing/out.png"},
       std::nullopt,
       true,
       "missing/out.png: cannot write: "},
      {"no display, no Xvfb",
       {"out.png"},
       std::nullopt,
       true,
       "no X display (DISPLAY is unset) and no Xvfb to start one (Xvfb is not on the PATH)"},
      {"unreachable display, no Xvfb",
       {"out.png"},
       ":64999",
       true,
       "no X display (cannot connect to DISPLAY :64999) and no Xvfb to start one"},
      {"bad state file",
       {"--state-in", "missing.state", "out.png"},
       std::nullopt,
       true,
       "missing.state: "},
      {"unknown parameter",
       {"--class", "2008", "--set", "Nope=1", "out.png"},
       std::nullopt,
       true,
       "--set Nope=1: unknown parameter"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFolder dir;
    // A directory beside the test folder that this test never creates, so a search of PATH finds
    // no Xvfb there.
    const std::string emptyBin = (dir / "..").string() + "/no-bin";
    // Both variables are restored at the end of each round, so no row sees the environment of the
    // one before.
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv path("PATH", c.noXvfb ? std::optional<std::string>(emptyBin) : std::nullopt);
    std::vector<std::string> args = {"shot", "--bundle", kBundlePath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolOutcome r = dir.Run(kToolPath, args);
    EXPECT_EQ(r.status, 1) << r.err;
    // Only the start is compared, because the rest can hold system error text or a long list of
    // classes.
    EXPECT_TRUE(r.err.starts_with("vortalis: " + c.error)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // GoogleTest evaluates the streamed message only on failure, so begin() is never dereferenced
    // on an empty set.
    EXPECT_TRUE(dir.Files().empty()) << "left behind: " << *dir.Files().begin();
  }
}

// No row names a bundle, yet each must fail on its own option with status 2, so the command line
// is checked before a bundle is needed.
TEST(Shot, OptionsAreCheckedBeforeAnythingLoads) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"shot"}, "shot: expected one OUTPUT.png"},
      {{"shot", "--scale", "0", "x.png"}, "--scale \"0\": expected a factor from 0.25 to 8"},
      {{"shot", "--scale", "nine", "x.png"}, "--scale \"nine\": expected a factor"},
      {{"shot", "--time", "soon", "x.png"}, "--time: time \"soon\""},
      {{"shot", "--positions", "2", "x.png"}, "shot: unknown option --positions"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.back());
    ToolFolder dir;
    ToolOutcome r = dir.Run(kToolPath, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.err.starts_with("vortalis: " + error)) << r.err;
    EXPECT_TRUE(dir.Files().empty());
  }
}

// Each edition either shows its editor or says that it has none, and says
// nothing else; the headless edition has none.
struct Edition {
  // The flag is what --class takes; the name is what the tool prints in its messages.
  std::string flag, name;
};
const std::vector<Edition> kEditions = {{"archive", "Vortalis"},
                                        {"retained-gui", "Vortalis (Retained GUI)"},
                                        {"retained-headless", "Vortalis (Retained Headless)"},
                                        {"2008", "Vortalis (2008)"},
                                        {"studio", "Vortalis (Studio)"}};

TEST(Shot, EditorsArePicturedOnAPrivateServer) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  // Without DISPLAY the tool cannot use the desktop of whoever runs the test and has to start its
  // own server.
  ScopedEnv display("DISPLAY", std::nullopt);
  int withEditor = 0;
  for (const Edition& e : kEditions) {
    SCOPED_TRACE(e.name);
    ToolFolder dir;
    ToolOutcome one = dir.Run(kToolPath, {"shot", "--bundle", kBundlePath, "--class", e.flag,
                                          "--time", "200ms", "one.png"});
    // Any failed run lands here and must carry exactly the "has no editor" message, so a crash or
    // another error still fails the test. The headless edition comes here even if it succeeds, and
    // then fails the status check.
    if (one.status != 0 || e.flag == "retained-headless") {
      EXPECT_EQ(one.status, 1);
      EXPECT_EQ(one.err, "vortalis: " + e.name + " has no editor\n");
      EXPECT_TRUE(dir.Files().empty());
      continue;
    }
    withEditor++;
    ToolOutcome again = dir.Run(kToolPath, {"shot", "--bundle", kBundlePath, "--class", e.flag,
                                            "--time", "200ms", "again.png"});
    ToolOutcome two = dir.Run(kToolPath, {"shot", "--bundle", kBundlePath, "--class", e.flag,
                                          "--scale", "2", "--time", "200ms", "two.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(two.status, 0) << two.err;
    auto a = velkin::pngdump::ReadPNG(dir / "one.png");
    auto b = velkin::pngdump::ReadPNG(dir / "again.png");
    auto c = velkin::pngdump::ReadPNG(dir / "two.png");
    // The three results are dereferenced below, so a picture that cannot be read has to stop the
    // test here.
    ASSERT_TRUE(a && b && c);
    // The same settings give the same picture.
    EXPECT_EQ(a->rect, b->rect);
    EXPECT_EQ(a->pix, b->pix);
    // Scale 2 doubles the editor's size.
    EXPECT_EQ(c->rect.Dx(), 2 * a->rect.Dx());
    EXPECT_EQ(c->rect.Dy(), 2 * a->rect.Dy());
    // Something was drawn: the picture is not one colour.
    bool varied = false;
    // Compares each four-byte pixel, from the second on, with the first, and stops at the first
    // that differs.
    for (size_t i = 4; i < a->pix.size() && !varied; i += 4) {
      varied = !std::equal(a->pix.begin(), a->pix.begin() + 4, a->pix.begin() + long(i));
    }
    EXPECT_TRUE(varied) << "the picture of " << e.name << " is one colour";
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"one.png", "again.png", "two.png"}));
  }
  // Without any editor no picture was compared, so the test reports itself as skipped rather than
  // passed.
  if (withEditor == 0) {
    GTEST_SKIP() << "no class of the bundle offers an editor yet; only the \"has no editor\" "
                    "answers were checked";
  }
}

// Each edition's editor at scales 1 and 2, with the sweep at its start,
// against its reference picture in the test data. One private server serves
// every shot. VORTALIS_UPDATE_GOLDEN=1 rewrites the references instead.
TEST(Shot, EditorsMatchTheirReferencePictures) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  // The screen must hold the largest shot: 768 x 656 at scale 2 is 1536 x 1312, which fits into
  // 2048 x 1536.
  auto server = velkin::testing::Xvfb::Start("2048x1536x24");
  ASSERT_NE(server, nullptr);
  // Declared after the server, so DISPLAY is restored before the server goes away.
  ScopedEnv display("DISPLAY", server->Display());
  const char* updateEnv = std::getenv("VORTALIS_UPDATE_GOLDEN");
  const bool update = updateEnv != nullptr && std::string(updateEnv) == "1";
  const struct {
    std::string edition;
    // Height in logical pixels at scale 1; the width is 768 for every edition. The headless
    // edition is absent because it has no editor.
    int height;
  } editions[] = {{"archive", 512}, {"retained-gui", 512}, {"2008", 512}, {"studio", 656}};
  for (const auto& [edition, height] : editions) {
    for (int scale : {1, 2}) {
      const std::string name = "editor-" + edition + "-x" + std::to_string(scale) + ".png";
      SCOPED_TRACE(name);
      const std::string reference = std::string(VORTALIS_TEST_DATA) + "/" + name;
      ToolFolder dir;
      ToolOutcome r = dir.Run(kToolPath, {"shot", "--bundle", kBundlePath, "--class", edition,
                                          "--scale", std::to_string(scale), "--time", "0", name});
      ASSERT_EQ(r.status, 0) << r.err;
      if (update) {
        // Update mode trusts the new shot as it is: the reference is overwritten and the
        // comparison skipped, so look at the pictures before keeping them.
        fs::copy_file(dir / name, reference, fs::copy_options::overwrite_existing);
        continue;
      }
      auto got = velkin::pngdump::ReadPNG(dir / name);
      ASSERT_TRUE(got) << got.error().Message();
      auto want = velkin::pngdump::ReadPNG(reference);
      ASSERT_TRUE(want) << want.error().Message()
                        << " (run with VORTALIS_UPDATE_GOLDEN=1 to create it)";
      // Must hold before the loop below, which uses indices from one picture to read the other.
      ASSERT_EQ(got->rect, want->rect);
      ASSERT_EQ(got->rect.Dx(), 768 * scale);
      ASSERT_EQ(got->rect.Dy(), height * scale);
      // Font rasterizing may move an edge by a step; anything more than a
      // few stray pixels is a changed picture.
      size_t far = 0;
      for (size_t i = 0; i < got->pix.size(); i += 4) {
        for (size_t c = 0; c < 4; c++) {
          // The bytes are widened to int so that the difference can be negative. A channel at 100
          // accepts 98 to 102; 103 marks the pixel as different.
          if (std::abs(int(got->pix[i + c]) - int(want->pix[i + c])) > 2) {
            far++;
            // Leaves the channel loop, so a pixel counts once however many of its channels differ.
            break;
          }
        }
      }
      const size_t pixels = got->pix.size() / 4;
      // Allows up to one pixel in a thousand, in whole numbers: a 768 x 512 picture has 393216
      // pixels, so 393 may differ and 394 fail.
      if (far * 1000 > pixels) {
        // Keeps a copy outside the test's own folder for the message to point to; it replaces one
        // left by an earlier run.
        const fs::path fresh = fs::temp_directory_path() / name;
        fs::copy_file(dir / name, fresh, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << far << " of " << pixels << " pixels differ from " << reference
                      << " by more than 2; this shot is " << fresh;
      }
    }
  }
  // Nothing was compared in update mode, so the run shows as skipped instead of passed.
  if (update) GTEST_SKIP() << "rewrote the editor references in " << VORTALIS_TEST_DATA;
}

// The test module's editor paints eight cells of 50 x 50 logical pixels,
// each colour made from the cell's column and row.
velkin::image::Color CellColour(int lx, int ly) {
  // Integer division picks the cell. Point (120, 60) is column 2, row 1, which gives red 160,
  // green 80 and blue 90. The largest column is 3, so red reaches at most 220 and no channel
  // overflows its byte.
  const int cx = lx / 50, cy = ly / 50;
  return {uint8_t(40 + 60 * cx), uint8_t(200 - 120 * cy), uint8_t(30 * (cx + cy)), 255};
}

TEST(Shot, TheWindowShowsWhatTheEditorPaintsAtEachScale) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  ScopedEnv display("DISPLAY", std::nullopt);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ToolFolder dir;
    ToolOutcome r = dir.Run(kToolPath, {"shot", "--bundle", kCellsPath, "--scale",
                                        std::to_string(scale), "--time", "100ms", "cells.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(dir.Files(), std::set<std::string>{"cells.png"});
    auto img = velkin::pngdump::ReadPNG(dir / "cells.png");
    ASSERT_TRUE(img) << img.error().Message();
    // Four columns and two rows of 50 logical pixels make 200 x 100, multiplied by the scale.
    ASSERT_EQ(img->rect.Dx(), 200 * scale);
    ASSERT_EQ(img->rect.Dy(), 100 * scale);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < img->rect.Dy(); y++) {
      for (int x = 0; x < img->rect.Dx(); x++) {
        // Maps a picture pixel back to its logical one: at scale 2, column 99 becomes 49 and is
        // still in the first cell, while 100 becomes 50 and starts the next. The match is exact,
        // so a smoothed or shifted cell edge counts as wrong.
        const velkin::image::Color want = CellColour(x / scale, y / scale);
        const uint8_t* px = &img->pix[img->PixOffset(x, y)];
        if (px[0] != want.r || px[1] != want.g || px[2] != want.b || px[3] != 255) {
          // Counts every wrong pixel but notes only the first, giving one short failure instead of
          // one per pixel.
          if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
  }
}

TEST(Shot, AScaleOutsideTheEditorsRangeIsRefused) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  ScopedEnv display("DISPLAY", std::nullopt);
  ToolFolder dir;
  // 8 is the top of the range that the option itself accepts, so it passes the command line check
  // and the refusal comes from the editor. That is why the status is 1 and not 2.
  ToolOutcome r = dir.Run(kToolPath, {"shot", "--bundle", kCellsPath, "--scale", "8", "x.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vortalis: Cells: the editor refuses the content scale 8\n");
  EXPECT_TRUE(dir.Files().empty());
}

}  // namespace
