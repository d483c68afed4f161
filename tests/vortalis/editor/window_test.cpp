// The stomp-box editor in a host's window on a private Xvfb, where the
// host's embedder sizes the editor's window itself (as a GTK socket sizes its
// child to its allocation): the face stays as it was, the rest shows the
// enclosure's wood, and nothing is drawn outside the window. Set
// VELKIN_PNG_DIR to look at the pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../harness.h"
#include "framework/editor/editor.h"
#include "panelkit/controls.h"
#include "panelkit/editor.h"
#include "pngdump/pngfile.h"
#include "support/expect_ok.h"
#include "support/processor_parameters.h"
#include "support/xvfb.h"
#include "ui/editorkit/editorkit.h"
#include "ui/native/native.h"
#include "vortalis/editor/editor.h"
#include "vortalis/editor/stompbox.h"
#include "vortalis/processor/processor.h"
#include "vortalis/vst3/product.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace vortalis {
namespace {

namespace framework = velkin::framework;
namespace image = velkin::image;
using velkin::testing::ProcessorParameters;
using velkin::testing::Xvfb;
using XHost = velkin::native::testing::Host;

Xvfb* Server() {
  return velkin::testing::SharedXvfb("1280x800x24");
}

class EditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_NE(Server(), nullptr);
    Server()->Export();
    x_ = std::make_unique<XHost>(Server()->Display());
    ASSERT_TRUE(x_->Ok());
    parent_ = x_->CreateParent(1000, 700);  // black wherever nothing covers it
  }
  void TearDown() override {
    if (view_) view_->Remove();
    view_.reset();
    if (x_ && parent_ != 0) x_->Destroy(parent_);
  }

  void Open(Edition e) {
    processor_ = CreateProcessor(e);
    ASSERT_FALSE(processor_->Initialize(44100, 512));
    framework::EditorHooks hooks;
    hooks.startTimer = [this](std::chrono::nanoseconds,
                              framework::TickFunc tick) -> velkin::Result<framework::StopFunc> {
      tick_ = std::move(tick);
      return framework::StopFunc([this] { tick_ = nullptr; });
    };
    hooks.sized = [this](framework::EditorSize s) { sized_.push_back(s); };
    view_ = CreateEditor(
        *processor_,
        framework::EditorContext(std::make_shared<ProcessorParameters>(*processor_), hooks));
    ASSERT_NE(view_, nullptr);
    ASSERT_OK(view_->Attach(velkin::native::kPlatformX11, parent_));
    Run();
  }
  void Run(int ticks = 4) {
    for (int i = 0; i < ticks; ++i) {
      x_->Sync();
      usleep(3000);
      if (tick_) tick_();
    }
  }
  xcb_window_t Child() {
    xcb_connection_t* c = x_->Conn();
    velkin::native::testing::Freed<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(c, xcb_query_tree(c, parent_), nullptr));
    if (!r || xcb_query_tree_children_length(r.p) != 1) return 0;
    return xcb_query_tree_children(r.p)[0];
  }
  // The embedder's doing: the child gets a size the view never asked for.
  void EmbedderSizes(uint32_t w, uint32_t h) {
    const uint32_t wh[] = {w, h};
    xcb_configure_window(x_->Conn(), Child(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         wh);
    Run(6);
  }
  // What the host's window shows, as opaque RGBA.
  image::RGBA Shown() {
    Run(1);
    std::vector<uint8_t> px = x_->GetImage(parent_, 0, 0, 1000, 700);
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, 1000, 700));
    if (px.size() < size_t(1000) * 700 * 4) return img;
    for (size_t i = 0; i < size_t(1000) * 700; ++i) {
      img.pix[4 * i] = px[4 * i + 2];
      img.pix[4 * i + 1] = px[4 * i + 1];
      img.pix[4 * i + 2] = px[4 * i];
      img.pix[4 * i + 3] = 255;
    }
    return img;
  }

  std::unique_ptr<XHost> x_;
  xcb_window_t parent_ = 0;
  std::unique_ptr<Processor> processor_;
  std::unique_ptr<framework::EditorView> view_;
  framework::TickFunc tick_;
  std::vector<framework::EditorSize> sized_;
};

// Counts of pixels of one picture in three regions: differing from the
// reference inside the face, not the wanted colour beside or below it, and
// not the parent's black beyond the window.
struct Regions {
  int faceChanged = 0;
  int besideWrong = 0;
  int outsideWrong = 0;
};

Regions Compare(const image::RGBA& shown, const image::RGBA& face, int faceHeight, int width,
                int height, image::Color beside) {
  Regions r;
  const image::Color black{0, 0, 0, 255};
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 1000; ++x) {
      const image::Color c = shown.At(x, y);
      if (x < 768 && y < faceHeight && x < width && y < height) {
        r.faceChanged += !(c == face.At(x, y));
      } else if (x < width && y < height) {
        r.besideWrong += !(c == beside);
      } else {
        r.outsideWrong += !(c == black);
      }
    }
  }
  return r;
}

TEST_F(EditorWindowTest, AnEmbedderResizeKeepsTheFaceAndShowsTheEnclosureAround) {
  const struct {
    Edition edition;
    int height;  // of the face
  } faces[] = {{kArchive, 512}, {kStudio, 656}};
  for (const auto& [edition, h] : faces) {
    SCOPED_TRACE(ClassName(edition));
    if (view_) view_->Remove();
    view_.reset();
    sized_.clear();
    Open(edition);
    const image::RGBA face = Shown();
    const std::string size = "768x" + std::to_string(h);
    velkin::pngdump::DumpIfAsked("stompbox-window-" + size, face);
    const image::Color wood = Stompbox::kEnclosure;
    Regions first = Compare(face, face, h, 768, h, wood);
    ASSERT_EQ(first.outsideWrong, 0) << "the editor covers exactly its own " << size;

    EmbedderSizes(960, 690);
    const image::RGBA larger = Shown();
    velkin::pngdump::DumpIfAsked("stompbox-window-960x690-from-" + size, larger);
    const Regions grown = Compare(larger, face, h, 960, 690, wood);
    EXPECT_EQ(grown.faceChanged, 0) << "the face stays where it was, as it was";
    EXPECT_EQ(grown.besideWrong, 0) << "the new area is the enclosure's wood";
    EXPECT_EQ(grown.outsideWrong, 0) << "nothing outside the window";
    ASSERT_FALSE(sized_.empty());
    EXPECT_EQ(sized_.back(), (framework::EditorSize{960, 690})) << "what the host will read";

    EmbedderSizes(600, 400);
    const Regions clipped = Compare(Shown(), face, h, 600, 400, wood);
    EXPECT_EQ(clipped.faceChanged, 0);
    EXPECT_EQ(clipped.outsideWrong, 0) << "a smaller window clips; nothing stale remains";

    EmbedderSizes(768, h);
    const Regions back = Compare(Shown(), face, h, 768, h, wood);
    EXPECT_EQ(back.faceChanged, 0);
    EXPECT_EQ(back.outsideWrong, 0);
    EXPECT_EQ(sized_.back(), (framework::EditorSize{768, h}));
  }
}

// A host as digital audio workstations are: audio processed on a thread of
// its own, Depth automated on every tick, and the host's window hidden
// without removing the view (as a closed plug-in window is). While hidden the
// editor sends the server no request at all; shown again, it shows exactly
// what a newly opened editor shows of the same state.
TEST_F(EditorWindowTest, HiddenByTheHostItSendsNothingAndShowsTheRightFrameAgain) {
  processor_ = CreateProcessor(kRetainedGUI);
  ASSERT_FALSE(processor_->Initialize(44100, 512));
  std::shared_ptr<velkin::panelkit::Editor> adapter;
  const auto open = [&] {
    framework::EditorHooks hooks;
    hooks.startTimer = [this](std::chrono::nanoseconds,
                              framework::TickFunc tick) -> velkin::Result<framework::StopFunc> {
      tick_ = std::move(tick);
      return framework::StopFunc([this] { tick_ = nullptr; });
    };
    view_ = velkin::panelkit::NewEditor(
        framework::EditorContext(std::make_shared<ProcessorParameters>(*processor_), hooks),
        velkin::panelkit::SourceOf(processor_->GetParameters()), EditorLayout(*processor_, [] {}),
        &adapter);
    ASSERT_NE(view_, nullptr);
    ASSERT_OK(view_->Attach(velkin::native::kPlatformX11, parent_));
    Run();
  };
  open();
  velkin::editorkit::Kit* kit = adapter->AttachedKit();
  ASSERT_NE(kit, nullptr);
  xcb_connection_t* conn = Backend(*kit->Window()).Display().conn;
  const std::shared_ptr<velkin::param::Parameter> depth = processor_->GetParameters().Get(kDepthId);
  ASSERT_NE(depth, nullptr);

  // The automation curve, read by the audio thread at each block and by the
  // user-interface thread at each tick, as a host plays it into both.
  std::atomic<double> curve{0.2};
  std::atomic<bool> playing{true};
  std::thread audio([&] {
    vortalis::testing::block b(512);
    for (size_t i = 0; i < b.in[0].size(); ++i) b.in[0][i] = b.in[1][i] = (i % 64) / 64.0f - 0.5f;
    while (playing.load()) {
      // One parameter change per block at its start, applied as the
      // processing wrapper applies it before the block's audio.
      depth->SetNormalized(curve.load());
      b.run(*processor_);
      usleep(2000);
    }
  });
  const auto automate = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      const double value = curve.load() > 0.9 ? 0.1 : curve.load() + 0.01;
      curve.store(value);
      // The controller's setParamNormalized of the same curve on every tick.
      depth->SetNormalized(value);
      Run(1);
    }
  };
  const uint64_t wholeBefore = kit->PresentedWhole();
  automate(10);
  const uint64_t shownPresented = kit->Presented();
  EXPECT_GT(shownPresented, 5u);  // shown, every tick with a new value shows it
  EXPECT_EQ(kit->PresentedWhole(), wholeBefore) << "each as the damage it made";

  xcb_unmap_window(x_->Conn(), parent_);
  for (int i = 0; i < 50 && !kit->Window()->Hidden(); ++i) Run(1);
  ASSERT_TRUE(kit->Window()->Hidden());
  // The pump after the one that handled the unmapping waits for the server once.
  Run(1);
  const uint64_t presented = kit->Presented(), painted = kit->Painted();
  // What the connection wrote, read without sending anything.
  const auto written = [conn] {
    xcb_flush(conn);
    return xcb_total_written(conn);
  };
  const uint64_t before = written();
  automate(30);
  EXPECT_EQ(written() - before, 0u) << "bytes of requests sent while hidden";
  EXPECT_EQ(kit->Presented(), presented);
  EXPECT_EQ(kit->Painted(), painted);

  // The sweep stands still before the pictures are compared.
  playing = false;
  audio.join();
  xcb_map_window(x_->Conn(), parent_);
  for (int i = 0; i < 50 && kit->Window()->Hidden(); ++i) Run(1);
  ASSERT_FALSE(kit->Window()->Hidden());
  Run(20);
  EXPECT_GT(kit->Presented(), presented);
  const image::RGBA shown = Shown();

  view_->Remove();
  view_.reset();
  open();
  Run(20);
  const image::RGBA fresh = Shown();
  int differing = 0;
  for (size_t i = 0; i < shown.pix.size(); ++i) differing += shown.pix[i] != fresh.pix[i];
  EXPECT_EQ(differing, 0);
  if (differing != 0) {
    velkin::pngdump::DumpIfAsked("hidden-shown-again", shown);
    velkin::pngdump::DumpIfAsked("hidden-fresh", fresh);
  }
}

// After any sequence of changes painted and presented as damage (values, the
// sweep, keyboard focus, an open entry and typing in it, a new scale, a host
// window covering the editor, the entry closing, grips and stages), what the
// server shows equals what a repaint of the whole frame shows in the same
// state.
TEST_F(EditorWindowTest, WhatDamageLeavesOnTheScreenEqualsAWholeRepaint) {
  x_->Destroy(parent_);
  parent_ = x_->CreateParent(1200, 780);
  processor_ = CreateProcessor(kRetainedGUI);
  ASSERT_FALSE(processor_->Initialize(44100, 512));
  std::shared_ptr<velkin::panelkit::Editor> adapter;
  std::optional<framework::EditorSize> requested;
  framework::EditorHooks hooks;
  hooks.startTimer = [this](std::chrono::nanoseconds,
                            framework::TickFunc tick) -> velkin::Result<framework::StopFunc> {
    tick_ = std::move(tick);
    return framework::StopFunc([this] { tick_ = nullptr; });
  };
  hooks.resize = [&requested](framework::EditorSize size) -> velkin::Error {
    requested = size;
    return {};
  };
  view_ = velkin::panelkit::NewEditor(
      framework::EditorContext(std::make_shared<ProcessorParameters>(*processor_), hooks),
      velkin::panelkit::SourceOf(processor_->GetParameters()), EditorLayout(*processor_, [] {}),
      &adapter);
  ASSERT_NE(view_, nullptr);
  ASSERT_OK(view_->Attach(velkin::native::kPlatformX11, parent_));
  Run();
  velkin::editorkit::Kit* kit = adapter->AttachedKit();
  ASSERT_NE(kit, nullptr);
  velkin::panelkit::Panel& panel = adapter->GetPanel();
  auto* input = dynamic_cast<framework::EditorInput*>(view_.get());
  auto* scalable = dynamic_cast<framework::ScalableEditor*>(view_.get());
  ASSERT_NE(input, nullptr);
  ASSERT_NE(scalable, nullptr);
  auto& params = processor_->GetParameters();
  const auto set = [&params](uint32_t id, double v) { params.Get(id)->SetNormalized(v); };
  const auto widget = [&panel](uint32_t id) -> velkin::panelkit::Widget* {
    for (const auto& w : panel.Widgets()) {
      if (w->Data().common.id == id) return w.get();
    }
    return nullptr;
  };
  const auto grab = [&] {
    x_->Sync();
    const velkin::native::Size size = kit->Window()->Size();
    return x_->GetImage(parent_, 0, 0, size.width, size.height);
  };
  vortalis::testing::block audio(512);
  for (size_t i = 0; i < audio.in[0].size(); ++i) {
    audio.in[0][i] = audio.in[1][i] = (i % 64) / 64.0f - 0.5f;
  }

  struct Step {
    const char* name;
    std::function<void()> change;
    bool painted = true;  // the change repaints something
  };
  const Step steps[] = {
      {"Depth and Feedback moving",
       [&] {
         for (int i = 0; i < 12; ++i) {
           set(kDepthId, 0.3 + 0.04 * i);
           if (i % 3 == 0) set(kFeedbackId, 0.2 + 0.05 * i);
           Run(1);
         }
       }},
      {"the sweep moving with audio",
       [&] {
         for (int i = 0; i < 16; ++i) {
           audio.run(*processor_);
           Run(1);
         }
       }},
      {"keyboard focus moving over the knobs",
       [&] {
         input->OnFocus(true);
         for (int i = 0; i < 2; ++i) {
           EXPECT_TRUE(input->OnKey({0, 2, 0}, true));
           EXPECT_TRUE(input->OnKey({0, 2, 0}, false));
           Run(2);
         }
       }},
      {"an entry opened on Rate and typed in",
       [&] {
         velkin::panelkit::Widget* rate = widget(kRateId);
         ASSERT_NE(rate, nullptr);
         panel.Open(*rate);
         Run(2);
         ASSERT_NE(panel.MutableEntry(), nullptr);
         panel.MutableEntry()->Insert(U"2.5");
         panel.Invalidate();
         Run(2);
       }},
      {"a new scale",
       [&] {
         requested.reset();
         ASSERT_OK(scalable->SetScaleFactor(1.5f));
         ASSERT_TRUE(requested);
         ASSERT_OK(view_->Resize(*requested));
         set(kDepthId, 0.9);
         Run(4);
       }},
      {"a host window over the editor, gone again",
       [&] {
         const xcb_window_t cover = x_->CreateParent(500, 300);
         Run(3);
         x_->Destroy(cover);
         Run(3);
       },
       false},
      {"the entry committed, grips and stages moved, the sweep running",
       [&] {
         panel.Apply();
         Run(2);
         set(kMinId, 0.25);
         Run(2);
         set(kMaxId, 0.7);
         set(kStagesId, 0.75);
         for (int i = 0; i < 8; ++i) {
           audio.run(*processor_);
           set(kDepthId, 0.2 + 0.05 * i);
           Run(1);
         }
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t partialBefore = kit->Presented() - kit->PresentedWhole();
    step.change();
    // Until the afterglow is gone and nothing animates any more.
    Run(40);
    if (step.painted) {
      EXPECT_GT(kit->Presented() - kit->PresentedWhole(), partialBefore)
          << "the changes went out as damage";
    }
    const std::vector<uint8_t> shown = grab();

    // The whole frame painted and presented anew: the host sets the size the
    // view has, which changes nothing else.
    const uint64_t whole = kit->PresentedWhole();
    const velkin::native::Size size = kit->Window()->Size();
    ASSERT_OK(view_->Resize({size.width, size.height}));
    Run(2);
    ASSERT_GT(kit->PresentedWhole(), whole);
    const std::vector<uint8_t> repainted = grab();
    ASSERT_EQ(shown.size(), repainted.size());
    ASSERT_FALSE(shown.empty());
    size_t differing = 0;
    image::Rectangle box{{1 << 20, 1 << 20}, {-1, -1}};
    const int width = kit->Window()->Size().width;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == repainted[i]) continue;
      ++differing;
      const int x = int(i / 4) % width, y = int(i / 4) / width;
      box.min.x = std::min(box.min.x, x), box.min.y = std::min(box.min.y, y);
      box.max.x = std::max(box.max.x, x + 1), box.max.y = std::max(box.max.y, y + 1);
    }
    EXPECT_EQ(differing, 0u) << "within " << box.min.x << "," << box.min.y << " - " << box.max.x
                             << "," << box.max.y;
  }
}

}  // namespace
}  // namespace vortalis
