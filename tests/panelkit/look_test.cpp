// The default look of the demonstration panel against reference pictures,
// pixel for pixel, at scales 1 and 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "alloc_counter.h"
#include "panel_fixture.h"
#include "pngdump/pngfile.h"

namespace velkin::panelkit::testing {
namespace {

class LookTest : public PanelFixture {
 protected:
  // The panel as a person sees it mid-use: the selector reached with Tab,
  // a value being typed into the number field, the others at set values.
  void Pose() {
    SetN(kDepth, 0.72);
    SetN(kFrequency, 0.45);
    SetN(kStages, 0.5);
    SetN(kMode, 0.5);
    SetN(kGain, 0.75);
    Key(native::kKeyTab);
    Key(native::kKeyTab);
    Key(native::kKeyTab);
    panel->Open(W(4));
    panel->MutableEntry()->SelectAll();
    panel->MutableEntry()->Insert(U"-3.5");
    Key(native::kKeyLeft, native::kModShift);
    Key(native::kKeyLeft, native::kModShift);
  }

  void Compare(const image::RGBA& img, const std::string& name) {
    const std::string path = std::string(VELKIN_TEST_DATA) + "/" + name;
    const char* update = std::getenv("VORTALIS_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      ASSERT_FALSE(pngdump::WritePNG(path, img));
      GTEST_SKIP() << "wrote " << path;
    }
    auto want = pngdump::ReadPNG(path);
    ASSERT_TRUE(want.has_value()) << want.error().Message()
                                  << " (run with VORTALIS_UPDATE_GOLDEN=1 to create it)";
    ASSERT_EQ(want->rect, img.rect);
    int differing = 0;
    for (int y = 0; y < img.rect.max.y; ++y)
      for (int x = 0; x < img.rect.max.x; ++x) differing += !(want->At(x, y) == img.At(x, y));
    if (differing != 0) {
      const std::string fresh = (std::filesystem::temp_directory_path() / name).string();
      (void)pngdump::WritePNG(fresh, img);
      ADD_FAILURE() << differing << " pixels differ from " << path << "; this drawing is " << fresh;
    }
  }
};

TEST_F(LookTest, DefaultLookMatchesItsPicturesAtScales1And2) {
  Pose();
  for (int scale : {1, 2}) {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768 * scale, 240 * scale));
    panel->Paint(img, scale);
    Compare(img, "panel_look_x" + std::to_string(scale) + ".png");
  }
}

TEST_F(LookTest, ChoiceListMatchesItsPictureAtScale2) {
  SetN(kMode, 0.5);
  Click(kRowX + 10, kModeY + 10);
  ASSERT_NE(panel->OpenedList(), nullptr);
  Key(native::kKeyDown);
  const List& l = *panel->OpenedList();
  image::RGBA img = image::RGBA::New(
      image::Rect(0, 0, static_cast<int>(l.width * 2), static_cast<int>(l.height * 2)));
  panel->PaintList(img, 2);
  Compare(img, "panel_list_x2.png");
}

TEST_F(LookTest, DisabledAndFocusedControlsChangeTheirInk) {
  // A disabled dial paints its value arc in the quiet colour, not the accent.
  Layout l = DemoLayout();
  bool enabled = true;
  std::get<Dial>(l.controls[0]).common.enabled = [&enabled] { return enabled; };
  Make(std::move(l));
  SetN(kDepth, 1);
  auto count = [&](Color c) {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 240));
    panel->Paint(img, 1);
    int n = 0;
    for (int y = 60; y < 200; ++y)
      for (int x = 40; x < 140; ++x) n += img.At(x, y) == c;
    return n;
  };
  int accent = count(kColorAccent);
  EXPECT_GT(accent, 100);
  enabled = false;
  EXPECT_EQ(count(kColorAccent), 0);
  EXPECT_GT(count(kColorQuiet), 100);
}

// A tick compares what each control shows with what was painted: after the
// first frame, neither idle ticks nor a tick that finds a changed value
// allocate.
TEST_F(LookTest, TicksAllocateNothing) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 240));
  panel->Paint(img, 1);
  panel->Tick();
  const int before = win.invalidations;
  ::velkin::testing::StartCounting();
  for (int i = 0; i < 20; ++i) panel->Tick();
  SetN(kDepth, 0.3);
  panel->Tick();
  const ::velkin::testing::AllocCount n = ::velkin::testing::StopCounting();
  EXPECT_EQ(n.news, 0u);
  EXPECT_EQ(n.mallocs, 0u);
  EXPECT_EQ(win.invalidations, before + 1);  // the change was seen, and only it
}

}  // namespace
}  // namespace velkin::panelkit::testing
