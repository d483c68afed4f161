#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

using PresentTest = NativeTest;

// What the server holds for a window equals what was presented, byte for byte.
TEST_F(PresentTest, ReadBackEqualsFrameOn24And32DeepVisuals) {
  struct Case {
    const char* name;
    uint8_t depth;
    uint8_t alphaByte;
  };
  for (const Case& c : {Case{"24-deep", 24, 0}, Case{"32-deep", 32, 255}}) {
    const xcb_visualid_t visual = c.depth == 24
                                      ? host_->Screen()->root_visual
                                      : host_->FindVisual(32, XCB_VISUAL_CLASS_TRUE_COLOR);
    ASSERT_NE(visual, 0u) << c.name << ": the server offers no such visual";
    const xcb_window_t parent = host_->CreateParent(100, 100, c.depth, visual);
    auto w = OpenOn(parent, {40, 30});
    ASSERT_TRUE(w) << c.name;
    const pixfmt::Visual& v = Backend(*w).Display().visual;
    EXPECT_EQ(v.depth, c.depth) << c.name;
    EXPECT_EQ(v.bitsPerPixel, 32) << c.name;
    EXPECT_TRUE(v.Fast()) << c.name;

    image::RGBA frame = Pattern(40, 30);
    frame.Set(0, 0, {10, 20, 30, 255});
    ASSERT_OK(w->Present(frame)) << c.name;
    const std::vector<uint8_t> shown = Shown(*host_, *w, 40, 30);
    ASSERT_EQ(shown.size(), size_t(40 * 30 * 4)) << c.name;
    EXPECT_EQ((std::vector<uint8_t>(shown.begin(), shown.begin() + 4)),
              (std::vector<uint8_t>{30, 20, 10, c.alphaByte}))
        << c.name;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const image::Color px = frame.At(x, y);
        const uint8_t* s = shown.data() + (y * 40 + x) * 4;
        ASSERT_EQ((std::vector<uint8_t>{s[0], s[1], s[2]}),
                  (std::vector<uint8_t>{px.b, px.g, px.r}))
            << c.name << " at " << x << "," << y;
      }
    }
    w->Close();
    host_->Destroy(parent);
  }
}

TEST_F(PresentTest, NarrowSourceRepeatsColumns) {
  const xcb_window_t parent = host_->CreateParent(700, 100);
  auto w = OpenOn(parent, {600, 20});
  ASSERT_TRUE(w);
  const image::RGBA src = Pattern(300, 20, 9);
  ASSERT_OK(w->Present(src));
  const std::vector<uint8_t> shown = Shown(*host_, *w, 600, 20);
  ASSERT_EQ(shown.size(), size_t(600 * 20 * 4));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 600; ++x) {
      const image::Color px = src.At(x / 2, y);
      const uint8_t* s = shown.data() + (y * 600 + x) * 4;
      ASSERT_EQ(s[2], px.r) << x << "," << y;
      ASSERT_EQ(s[1], px.g) << x << "," << y;
      ASSERT_EQ(s[0], px.b) << x << "," << y;
    }
  }
  host_->Destroy(parent);
}

TEST_F(PresentTest, FrameLargerThanOneRequestArrivesWhole) {
  const xcb_window_t parent = host_->CreateParent(1024, 768);
  for (const bool shared : {false, true}) {
    auto w = OpenOn(parent, {1000, 700});
    ASSERT_TRUE(w);
    if (!shared) Backend(*w).DisableSharedMemory();
    if (shared && !Backend(*w).Display().shm) {
      ADD_FAILURE() << "Xvfb offers MIT-SHM; this server does not";
      continue;
    }
    const size_t rowBytes = 4000;
    const size_t maxRows = Backend(*w).Display().maxRows;
    ASSERT_LT(maxRows, rowBytes * 700) << "the frame must not fit one request";
    const int per = RowsPerRequest(maxRows, rowBytes);
    ASSERT_OK(w->Present(Pattern(1000, 700, shared ? 1 : 2)));
    EXPECT_EQ(Backend(*w).SharedFrame(), shared);
    const X11Stats& stats = Backend(*w).Stats();
    EXPECT_EQ(stats.putImages, shared ? 0 : (700 + per - 1) / per);
    EXPECT_EQ(stats.shmPuts, shared ? 1 : 0);
    EXPECT_EQ(Shown(*host_, *w, 1000, 700), Backend(*w).Frame()) << "shared " << shared;
    // Presented again at once: the second conversion waits for the server to
    // have read the first, so what it shows is the second frame whole.
    ASSERT_OK(w->Present(Pattern(1000, 700, 9)));
    EXPECT_EQ(Shown(*host_, *w, 1000, 700), Backend(*w).Frame()) << "shared " << shared;
    w->Close();
  }
  host_->Destroy(parent);
}

TEST_F(PresentTest, DirtyAreasSendOnlyTheirPixelsWhenTheRestIsCurrent) {
  const xcb_window_t parent = host_->CreateParent(300, 300);
  for (const bool shared : {false, true}) {
    auto w = OpenOn(parent, {200, 100});
    ASSERT_TRUE(w);
    if (!shared) Backend(*w).DisableSharedMemory();
    const X11Stats& stats = Backend(*w).Stats();
    image::RGBA frame = Pattern(200, 100, 2);
    // First presentation: the retained frame is not yet valid, so all of it goes.
    ASSERT_OK(w->PresentRect(frame, image::Rect(0, 10, 5, 20)));
    EXPECT_EQ(Shown(*host_, *w, 200, 100), Backend(*w).Frame()) << "shared " << shared;
    EXPECT_EQ(Backend(*w).SharedFrame(), shared);
    const int afterFirst = Sent(stats);

    // Pixels outside the areas keep their old values even though the image
    // changed; each area is one request.
    const image::RGBA changed = Pattern(200, 100, 77);
    const image::Rectangle areas[] = {image::Rect(50, 40, 61, 45), image::Rect(3, 80, 4, 100),
                                      image::Rect(120, 0, 200, 7)};
    ASSERT_OK(w->PresentRects(changed, areas));
    EXPECT_EQ(Sent(stats), afterFirst + 3) << "shared " << shared;
    const std::vector<uint8_t> shown = Shown(*host_, *w, 200, 100);
    ASSERT_EQ(shown.size(), size_t(200 * 100 * 4));
    int differing = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) {
        bool inside = false;
        for (const image::Rectangle& a : areas) inside = inside || a.Contains({x, y});
        const image::Color want = (inside ? changed : frame).At(x, y);
        const uint8_t* s = shown.data() + size_t(y * 200 + x) * 4;
        differing += s[2] != want.r || s[1] != want.g || s[0] != want.b;
      }
    }
    EXPECT_EQ(differing, 0) << "shared " << shared;
    EXPECT_EQ(shown, Backend(*w).Frame()) << "shared " << shared;

    // No area sends nothing.
    const int before = Sent(stats);
    ASSERT_OK(w->PresentRects(changed, {}));
    EXPECT_EQ(Sent(stats), before);

    // An image of another size than the window converts every row.
    ASSERT_OK(w->PresentRect(Pattern(100, 50, 3), image::Rect(0, 0, 1, 1)));
    EXPECT_EQ(Shown(*host_, *w, 200, 100), Backend(*w).Frame());
    const image::RGBA half = Pattern(100, 50, 3);
    EXPECT_EQ(Backend(*w).Frame()[size_t(99 * 200 + 199) * 4 + 2], half.At(99, 49).r);

    // An area reaching below the window is refused, as the conversion would be.
    const Error err = w->PresentRect(changed, image::Rect(0, 90, 10, 120));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "pixfmt: destination too small");
    w->Close();
  }
  host_->Destroy(parent);
}

// Whether the top left width x height pixels the server shows for w are
// those of its retained frame (a window larger than the screen cannot be
// read whole).
::testing::AssertionResult ShowsFrameAt(Host& host, Window& w, int frameWidth, int width,
                                        int height) {
  const std::vector<uint8_t> shown = Shown(host, w, width, height);
  const std::vector<uint8_t> frame = Backend(w).Frame();
  if (shown.size() != size_t(width) * size_t(height) * 4) {
    return ::testing::AssertionFailure() << "the server showed " << shown.size() << " bytes";
  }
  const size_t row = size_t(width) * 4;
  for (int y = 0; y < height; ++y) {
    const auto from = frame.begin() + std::ptrdiff_t(size_t(y) * size_t(frameWidth) * 4);
    if (!std::equal(from, from + std::ptrdiff_t(row), shown.begin() + std::ptrdiff_t(y * row))) {
      return ::testing::AssertionFailure() << "row " << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// A frame going back and forth between sizes keeps the shared-memory
// segment while it is large enough, and what the server shows is the frame
// presented at each size, also where only areas of it were sent.
TEST_F(PresentTest, SharedSegmentLargeEnoughIsKeptAcrossSizes) {
  const xcb_window_t parent = host_->CreateParent(400, 300);
  auto w = OpenOn(parent, {200, 100});
  ASSERT_TRUE(w);
  if (!Backend(*w).Display().shm) GTEST_SKIP() << "the server offers no MIT-SHM";
  const image::Point sizes[] = {{200, 100}, {100, 50},  {200, 100},
                                {120, 150}, {300, 200}, {200, 100}};
  uint32_t segment = 0;
  size_t had = 0;
  int kept = 0;
  uint8_t seed = 1;
  for (const image::Point size : sizes) {
    const std::string name = std::to_string(size.x) + "x" + std::to_string(size.y);
    ASSERT_OK(w->Resize({size.x, size.y})) << name;
    ASSERT_OK(w->Present(Pattern(size.x, size.y, seed++))) << name;
    ASSERT_TRUE(Backend(*w).SharedFrame()) << name;
    const size_t bytes = size_t(size.x) * size_t(size.y) * 4;
    const bool fits = segment != 0 && bytes <= had;
    EXPECT_EQ(Backend(*w).Segment() == segment, fits) << name;
    kept += fits;
    segment = Backend(*w).Segment();
    had = Backend(*w).SegmentSize();
    ASSERT_GE(had, bytes) << name;
    ASSERT_EQ(Backend(*w).Frame().size(), bytes) << name;
    EXPECT_EQ(Shown(*host_, *w, size.x, size.y), Backend(*w).Frame()) << name;
    // An area alone, converted into the kept segment at this size's stride.
    const image::RGBA changed = Pattern(size.x, size.y, seed++);
    const image::Rectangle area = image::Rect(size.x / 4, size.y / 3, size.x / 2, size.y / 2);
    ASSERT_OK(w->PresentRect(changed, area)) << name;
    const std::vector<uint8_t> shown = Shown(*host_, *w, size.x, size.y);
    ASSERT_EQ(shown, Backend(*w).Frame()) << name;
    const image::Color inside = changed.At(area.min.x, area.min.y);
    const uint8_t* s =
        shown.data() + (size_t(area.min.y) * size_t(size.x) + size_t(area.min.x)) * 4;
    EXPECT_EQ((std::vector<uint8_t>{s[0], s[1], s[2]}),
              (std::vector<uint8_t>{inside.b, inside.g, inside.r}))
        << name;
  }
  EXPECT_GE(kept, 4);  // every step but the first and perhaps the largest
  w->Close();
  host_->Destroy(parent);
}

// A window that closes leaves its segment to the next window of the process
// when that one's frame fits in it; the larger of two closed windows'
// segments is the one kept. The sizes exceed every other test's, so the
// segment kept is one of this test's also when the tests share a process.
TEST_F(PresentTest, ClosedWindowsSegmentServesTheNextWindow) {
  const xcb_window_t parent = host_->CreateParent(1800, 1400);
  const struct {
    int width, height;
    int reuses;  // the step whose segment this one attaches, or -1 for a new one
  } steps[] = {{1600, 1200, -1}, {900, 700, 0}, {1700, 1300, -1}, {1600, 1200, 2}, {1700, 1300, 2}};
  std::vector<int> ids;
  uint8_t seed = 1;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    const std::string name = "step " + std::to_string(i);
    auto w = OpenOn(parent, {step.width, step.height});
    ASSERT_TRUE(w) << name;
    if (!Backend(*w).Display().shm) GTEST_SKIP() << "the server offers no MIT-SHM";
    ASSERT_OK(w->Present(Pattern(step.width, step.height, seed++))) << name;
    ASSERT_TRUE(Backend(*w).SharedFrame()) << name;
    ids.push_back(Backend(*w).SystemSegment());
    if (step.reuses >= 0) {
      EXPECT_EQ(ids.back(), ids[size_t(step.reuses)]) << name;
    } else {
      for (size_t j = 0; j + 1 < ids.size(); ++j) EXPECT_NE(ids.back(), ids[j]) << name;
    }
    EXPECT_TRUE(ShowsFrameAt(*host_, *w, step.width, 600, 400)) << name;
    w->Close();
  }
  host_->Destroy(parent);
}

TEST_F(PresentTest, ExposeResendsRetainedFrame) {
  const xcb_window_t parent = host_->CreateParent(300, 300);
  auto w = OpenOn(parent, {120, 90});
  ASSERT_TRUE(w);
  Drain(*w);
  rec_.events.clear();
  ASSERT_OK(w->Present(Pattern(120, 90, 4)));
  const std::vector<uint8_t> frame = Backend(*w).Frame();
  ASSERT_EQ(Shown(*host_, *w, 120, 90), frame);

  // Another window covers it and goes away: the server clears the area.
  const xcb_window_t cover = host_->CreateParent(300, 300);
  host_->Destroy(cover);
  EXPECT_NE(Shown(*host_, *w, 120, 90), frame);
  Drain(*w);
  EXPECT_EQ(rec_.Count(EventKind::kExpose), 1);
  EXPECT_EQ(Shown(*host_, *w, 120, 90), frame);
  host_->Destroy(parent);
}

TEST_F(PresentTest, ExposeCountsAndNoResendWithoutFrame) {
  const xcb_window_t parent = host_->CreateParent(300, 300);
  auto w = OpenOn(parent, {100, 50});
  ASSERT_TRUE(w);
  Drain(*w);
  rec_.events.clear();
  const X11Stats& stats = Backend(*w).Stats();
  const auto expose = [&](uint16_t count) {
    xcb_expose_event_t e{};
    e.response_type = XCB_EXPOSE;
    e.window = Backend(*w).Id();
    e.width = 10;
    e.height = 10;
    e.count = count;
    host_->Send(Backend(*w).Id(), &e, XCB_EVENT_MASK_EXPOSURE);
  };
  // No frame yet: the final Expose is delivered, nothing is sent.
  expose(0);
  Drain(*w);
  EXPECT_EQ(rec_.Count(EventKind::kExpose), 1);
  EXPECT_EQ(Sent(stats), 0);

  ASSERT_OK(w->Present(Pattern(100, 50)));
  const int sent = Sent(stats);
  rec_.events.clear();
  expose(2);
  expose(1);
  Drain(*w);
  EXPECT_EQ(rec_.Count(EventKind::kExpose), 0);
  EXPECT_EQ(Sent(stats), sent);
  expose(0);
  Drain(*w);
  EXPECT_EQ(rec_.Count(EventKind::kExpose), 1);
  EXPECT_EQ(Sent(stats), sent * 2);
  host_->Destroy(parent);
}

class OtherDepthTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_XVFB(); }
};

TEST_F(OtherDepthTest, SixteenBitScreenPresents565) {
  auto server = Xvfb::Start("320x240x16");
  ASSERT_TRUE(server);
  server->Export();
  Host host(server->Display());
  ASSERT_TRUE(host.Ok());
  const xcb_window_t parent = host.CreateParent(100, 100);
  Options o;
  o.size = {4, 2};
  auto w = Window::Open(kPlatformX11, parent, o);
  ASSERT_OK(w);
  const pixfmt::Visual& v = Backend(**w).Display().visual;
  EXPECT_EQ(v.depth, 16);
  EXPECT_EQ(v.bitsPerPixel, 16);
  EXPECT_EQ(v.red, 0xF800u);
  EXPECT_EQ(v.green, 0x07E0u);
  EXPECT_EQ(v.bl, 0x001Fu);
  image::RGBA frame = image::RGBA::New(image::Rect(0, 0, 4, 2));
  for (int x = 0; x < 4; ++x) {
    frame.Set(x, 0, {255, 255, 255, 255});
    frame.Set(x, 1, {128, 128, 128, 255});
  }
  ASSERT_OK((*w)->Present(frame));
  const std::vector<uint8_t> shown = Shown(host, **w, 4, 2);
  ASSERT_EQ(shown.size(), 16u);
  const bool msb = xcb_get_setup(host.Conn())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (int x = 0; x < 4; ++x) {
    const auto word = [&](int y) {
      const uint8_t* p = shown.data() + y * 8 + x * 2;
      return msb ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    };
    EXPECT_EQ(word(0), 0xFFFF);
    EXPECT_EQ(word(1), 0x8410);
  }
  (*w)->Close();
}

TEST_F(OtherDepthTest, PseudoColorParentRefused) {
  auto server = Xvfb::Start("320x240x8");
  ASSERT_TRUE(server);
  server->Export();
  Host host(server->Display());
  ASSERT_TRUE(host.Ok());
  const xcb_visualid_t pseudo = host.FindVisual(8, XCB_VISUAL_CLASS_PSEUDO_COLOR);
  ASSERT_NE(pseudo, 0u) << "an 8-bit Xvfb offers PseudoColor";
  const xcb_window_t parent = host.CreateParent(50, 50, 8, pseudo);
  const int serverFds = ServerDescriptorsSettled(*server, -1);
  Options o;
  o.size = {10, 10};
  auto w = Window::Open(kPlatformX11, parent, o);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "native: X11 visual is not TrueColor");
  host.Sync();
  EXPECT_EQ(ServerDescriptorsSettled(*server, serverFds), serverFds);
}

}  // namespace
}  // namespace velkin::native::testing
