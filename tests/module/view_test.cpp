// The editor of every class of the built bundle as a Linux host drives it:
// createView, the X11 platform, the host's frame and run loop, an attach to
// a window the host made on a private server, timer ticks, the picture in
// the window, sizing answers, and removal and release leaving nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "hostobjects/runloop.h"
#include "pngdump/pngfile.h"
#include "support/xvfb.h"
#include "vst3/view.h"
#include "vst3/vst3.h"

namespace velkin::host {
namespace {

const std::string bundlePath = VORTALIS_BUNDLE_PATH;
const std::string testData = VORTALIS_TEST_DATA;
constexpr const char* kX11 = Steinberg_kPlatformTypeX11EmbedWindowID;

// The host's side of the display: its own connection and the windows it
// makes for editors.
class HostDisplay {
 public:
  explicit HostDisplay(const std::string& name) : conn_(xcb_connect(name.c_str(), nullptr)) {
    if (xcb_connection_has_error(conn_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~HostDisplay() { xcb_disconnect(conn_); }
  HostDisplay(const HostDisplay&) = delete;
  HostDisplay& operator=(const HostDisplay&) = delete;

  bool Ok() const { return screen_ != nullptr; }

  // A mapped top-level window of w × h that no window manager moves.
  xcb_window_t Window(int w, int h) {
    const xcb_window_t win = xcb_generate_id(conn_);
    const uint32_t values[] = {screen_->black_pixel, 1};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, 0, 0, uint16_t(w),
                      uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn_, win);
    Sync();
    return win;
  }
  void Destroy(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    Sync();
  }

  // Waits until the server has handled every request sent so far.
  void Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  // The windows inside w; -1 when w is gone.
  int Children(xcb_window_t w) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
    if (!r) return -1;
    const int n = xcb_query_tree_children_length(r);
    free(r);
    return n;
  }

  // What w shows (children included), as opaque RGBA.
  image::RGBA Read(xcb_window_t w, int width, int height) {
    xcb_get_image_reply_t* r =
        xcb_get_image_reply(conn_,
                            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                          uint16_t(width), uint16_t(height), ~0u),
                            nullptr);
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, width, height));
    if (!r) return img;
    const uint8_t* src = xcb_get_image_data(r);
    const size_t n = size_t(width) * size_t(height);
    if (size_t(xcb_get_image_data_length(r)) >= 4 * n) {
      for (size_t i = 0; i < n; ++i) {  // BGRX on the 24-bit server
        img.pix[4 * i] = src[4 * i + 2];
        img.pix[4 * i + 1] = src[4 * i + 1];
        img.pix[4 * i + 2] = src[4 * i];
        img.pix[4 * i + 3] = 255;
      }
    }
    free(r);
    return img;
  }

 private:
  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
};

// Pixels of a and b that differ by more than 2 in any channel.
size_t farPixels(const image::RGBA& a, const image::RGBA& b) {
  size_t far = 0;
  for (size_t i = 0; i + 3 < a.pix.size() && i + 3 < b.pix.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a.pix[i + c]) - int(b.pix[i + c])) > 2) {
        ++far;
        break;
      }
    }
  }
  return far;
}

// An instance as a host keeps it: component initialized, controller face.
struct Instance {
  Ref<Steinberg_Vst_IComponent> component;
  Ref<Steinberg_Vst_IEditController> controller;
  ~Instance() {
    controller.Reset();
    if (component) component.Vtbl().terminate(component.Get());
  }
};

struct Edition {
  std::string name;       // the class name
  std::string reference;  // its picture at scale 1 in the test data; empty: no editor
  int height;             // its editor's height (all are 768 wide)
};
const Edition kEditions[] = {
    {"Vortalis", "editor-archive-x1.png", 512},
    {"Vortalis (Retained GUI)", "editor-retained-gui-x1.png", 512},
    {"Vortalis (Retained Headless)", "", 0},
    {"Vortalis (2008)", "editor-2008-x1.png", 512},
    {"Vortalis (Studio)", "editor-studio-x1.png", 656},
};

TEST(ModuleView, EveryClassOffersItsEditorAsAHostDrivesIt) {
  if (!testing::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  auto server = testing::Xvfb::Start("1280x1024x24");
  ASSERT_NE(server, nullptr);
  // The module's windows connect to the display that DISPLAY names.
  server->Export();
  HostDisplay x(server->Display());
  ASSERT_TRUE(x.Ok());

  auto module = Module::Open(bundlePath);
  ASSERT_TRUE(module) << module.error().Message();
  auto factory = (*module)->GetFactory();
  ASSERT_TRUE(factory) << factory.error().Message();
  auto classes = factory->Classes();
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->size(), std::size(kEditions));

  for (size_t k = 0; k < classes->size(); ++k) {
    const ClassInfo& info = (*classes)[k];
    const Edition& e = kEditions[k];
    SCOPED_TRACE(info.name);
    ASSERT_EQ(info.name, e.name);
    Instance in;
    auto component =
        factory->CreateInstance<Steinberg_Vst_IComponent>(info.cid, Steinberg_Vst_IComponent_iid);
    ASSERT_TRUE(component) << component.error().Message();
    in.component = std::move(*component);
    ASSERT_EQ(in.component.Vtbl().initialize(in.component.Get(), nullptr), Steinberg_kResultOk);
    in.controller =
        in.component.Query<Steinberg_Vst_IEditController>(Steinberg_Vst_IEditController_iid);
    ASSERT_TRUE(in.controller);
    Steinberg_Vst_IEditController* ctl = in.controller.Get();

    // Only the name "editor" gives a view, and only to a class with an editor.
    for (const char* other : {"Editor", "editor ", ""}) {
      EXPECT_EQ(ctl->lpVtbl->createView(ctl, other), nullptr) << "'" << other << "'";
    }
    auto view = Ref<Steinberg_IPlugView>::Adopt(ctl->lpVtbl->createView(ctl, "editor"));
    if (e.reference.empty()) {
      EXPECT_FALSE(view) << "a class without an editor offered a view";
      continue;
    }
    ASSERT_TRUE(view);
    const auto& v = view.Vtbl();
    Steinberg_IPlugView* self = view.Get();

    // Its size before anything else, and the one platform of this system.
    Steinberg_ViewRect size{-1, -1, -1, -1};
    ASSERT_EQ(v.getSize(self, &size), Steinberg_kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    const int width = size.right, height = size.bottom;
    EXPECT_EQ(width, 768);
    EXPECT_EQ(height, e.height);
    EXPECT_EQ(v.isPlatformTypeSupported(self, kX11), Steinberg_kResultOk);
    EXPECT_EQ(v.isPlatformTypeSupported(self, "HWND"), Steinberg_kResultFalse);
    EXPECT_EQ(v.getSize(self, nullptr), Steinberg_kInvalidArgument);

    const int descriptorsBefore = server->ServerDescriptors();
    const xcb_window_t parent = x.Window(width, height);

    // Refusals leave the view detached and the parent empty: no window, a
    // foreign platform, no frame to find the host's run loop through.
    EXPECT_EQ(v.attached(self, nullptr, kX11), Steinberg_kInvalidArgument);
    EXPECT_EQ(v.attached(self, reinterpret_cast<void*>(uintptr_t(parent)), "HWND"),
              Steinberg_kResultFalse);
    EXPECT_EQ(v.attached(self, reinterpret_cast<void*>(uintptr_t(parent)), kX11),
              Steinberg_kResultFalse)
        << "attached without a frame";
    EXPECT_EQ(x.Children(parent), 0);
    EXPECT_EQ(v.removed(self), Steinberg_kResultFalse) << "removed while detached";

    Ptr<RunLoop> loop = RunLoop::New();
    Ptr<PlugFrame> frame = PlugFrame::New(loop);
    ASSERT_EQ(v.setFrame(self, frame->Frame()), Steinberg_kResultOk);
    ASSERT_EQ(v.attached(self, reinterpret_cast<void*>(uintptr_t(parent)), kX11),
              Steinberg_kResultOk);
    EXPECT_EQ(x.Children(parent), 1);
    ASSERT_EQ(loop->Timers().size(), 1u) << "one timer on the host's run loop";
    EXPECT_EQ(loop->Timers()[0].intervalMs, 16u);
    EXPECT_EQ(loop->FdHandlers().size(), 1u) << "the window's connection watched by the loop";
    EXPECT_EQ(v.attached(self, reinterpret_cast<void*>(uintptr_t(parent)), kX11),
              Steinberg_kResultFalse)
        << "a second attach";
    EXPECT_EQ(x.Children(parent), 1);

    // Ticks of the host's run loop paint the pedal into the window.
    for (int i = 0; i < 4; ++i) {
      loop->Advance(16);
      loop->Pump(0);
    }
    x.Sync();
    const image::RGBA shown = x.Read(parent, width, height);
    auto want = pngdump::ReadPNG(testData + "/" + e.reference);
    ASSERT_TRUE(want) << want.error().Message();
    ASSERT_EQ(want->rect, shown.rect);
    const size_t far = farPixels(shown, *want);
    EXPECT_LE(far * 1000, shown.pix.size() / 4) << far << " pixels differ from " << e.reference;

    // Input is served when it arrives, not at the next timer tick: a window
    // of the host covers the editor and goes, and the uncovered pixels come
    // back with the run loop waiting on descriptors alone.
    x.Destroy(x.Window(width, height));
    for (int i = 0; i < 20 && loop->Pump(50) == 0; ++i) {
    }
    loop->Pump(50);
    x.Sync();
    const image::RGBA uncovered = x.Read(parent, width, height);
    EXPECT_EQ(uncovered.pix, shown.pix) << "the picture after a host window covered it";

    // A fixed-size editor: the same size is accepted, another refused with
    // the size unchanged, nonsense is an invalid argument.
    EXPECT_EQ(v.canResize(self), Steinberg_kResultFalse);
    Steinberg_ViewRect same{0, 0, width, height};
    EXPECT_EQ(v.onSize(self, &same), Steinberg_kResultOk);
    Steinberg_ViewRect other{0, 0, width + 100, height};
    EXPECT_EQ(v.onSize(self, &other), Steinberg_kResultFalse);
    Steinberg_ViewRect backwards{10, 10, 0, 0};
    EXPECT_EQ(v.onSize(self, &backwards), Steinberg_kInvalidArgument);
    EXPECT_EQ(v.onSize(self, nullptr), Steinberg_kInvalidArgument);
    Steinberg_ViewRect now{};
    ASSERT_EQ(v.getSize(self, &now), Steinberg_kResultOk);
    EXPECT_EQ(now.right - now.left, width);
    EXPECT_EQ(now.bottom - now.top, height);
    Steinberg_ViewRect asked{0, 0, 300, 200};
    EXPECT_EQ(v.checkSizeConstraint(self, &asked), Steinberg_kResultFalse);
    EXPECT_EQ(asked.right, 300);
    EXPECT_EQ(asked.bottom, 200);

    // Scaling is offered through its own face; nonsense factors are refused.
    auto scale = view.Query<Steinberg_IPlugViewContentScaleSupport>(
        Steinberg_IPlugViewContentScaleSupport_iid);
    ASSERT_TRUE(scale);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
      EXPECT_EQ(scale.Vtbl().setContentScaleFactor(scale.Get(), bad), Steinberg_kInvalidArgument)
          << bad;
    }
    scale.Reset();

    // Removed: the timer leaves the run loop, the editor's window and its
    // connection to the server go; ticks after that reach nothing.
    EXPECT_EQ(v.removed(self), Steinberg_kResultOk);
    EXPECT_TRUE(loop->Timers().empty());
    EXPECT_TRUE(loop->FdHandlers().empty());
    EXPECT_EQ(loop->Unregistrations(), loop->Registrations());
    x.Sync();
    EXPECT_EQ(x.Children(parent), 0);
    EXPECT_EQ(v.removed(self), Steinberg_kResultFalse) << "removed twice";
    EXPECT_EQ(loop->Advance(100), 0);
    for (int i = 0; i < 100 && server->ServerDescriptors() != descriptorsBefore; ++i) {
      usleep(10000);
    }
    EXPECT_EQ(server->ServerDescriptors(), descriptorsBefore) << "a connection left open";

    // Attached again, then released while attached as some hosts do: the
    // release removes the editor first.
    ASSERT_EQ(v.attached(self, reinterpret_cast<void*>(uintptr_t(parent)), kX11),
              Steinberg_kResultOk);
    EXPECT_EQ(x.Children(parent), 1);
    EXPECT_EQ(loop->Timers().size(), 1u);
    loop->Advance(16);
    EXPECT_EQ(view.Reset(), 0u) << "the host held the only reference";
    EXPECT_TRUE(loop->Timers().empty());
    x.Sync();
    EXPECT_EQ(x.Children(parent), 0);
    for (int i = 0; i < 100 && server->ServerDescriptors() != descriptorsBefore; ++i) {
      usleep(10000);
    }
    EXPECT_EQ(server->ServerDescriptors(), descriptorsBefore) << "a connection left open";
    x.Destroy(parent);
  }
}

}  // namespace
}  // namespace velkin::host
