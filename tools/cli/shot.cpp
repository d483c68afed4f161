#include "cli/shot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/format.h"
#include "cli/audio.h"
#include "cli/instance.h"
#include "cli/picture.h"
#include "cli/session.h"
#include "hostobjects/runloop.h"
#include "vst3/view.h"

namespace velkin::tool {

namespace {

constexpr const char* kPlatform = "X11EmbedWindowID";
// The screen of a private server: room for a large editor at scale 2.
constexpr int kScreenW = 4096, kScreenH = 3072;
// Samples in --time count at this rate.
constexpr double kTimeRate = 44100;

// An Xvfb this process started; stopped and reaped when destroyed.
class PrivateServer {
 public:
  ~PrivateServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  PrivateServer() = default;
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts Xvfb on a display it picks itself and waits until it names it.
  // Error: the reason, for the caller's message.
  Error Start() {
    int fds[2];
    if (pipe(fds) != 0) return Errorf("pipe: %s", std::strerror(errno));
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = Sprintf("%dx%dx24", kScreenW, kScreenH);
    pid_ = fork();
    if (pid_ < 0) {
      close(fds[0]);
      close(fds[1]);
      return Errorf("fork: %s", std::strerror(errno));
    }
    if (pid_ == 0) {
      // A tool killed before it could stop its server takes the server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    bool done = false;
    while (!done) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char c = 0;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        done = true;
      } else {
        number += c;
      }
    }
    close(fds[0]);
    if (!done || number.empty()) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
      pid_ = -1;
      return Error::New(missing ? "Xvfb is not on the PATH" : "Xvfb did not start");
    }
    display_ = ":" + number;
    return {};
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The tool's own connection to the display the editor is shown on.
struct Display {
  std::unique_ptr<PrivateServer> server;  // when the tool started one
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  ~Display() {
    if (conn) xcb_disconnect(conn);
  }
};

xcb_connection_t* Connect(const std::string& name) {
  xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  return c;
}

// The display named by DISPLAY, or a private Xvfb, which DISPLAY then names
// for the module's own connections.
Result<std::unique_ptr<Display>> OpenDisplay() {
  auto d = std::make_unique<Display>();
  const char* env = std::getenv("DISPLAY");
  std::string why = "DISPLAY is unset";
  if (env && *env) {
    d->conn = Connect(env);
    if (!d->conn) why = Sprintf("cannot connect to DISPLAY %s", env);
  }
  if (!d->conn) {
    d->server = std::make_unique<PrivateServer>();
    if (Error err = d->server->Start()) {
      return std::unexpected(Errorf("no X display (%s) and no Xvfb to start one (%v)", why, err));
    }
    d->conn = Connect(d->server->Display());
    if (!d->conn) {
      return std::unexpected(Errorf("no X display (%s) and the private Xvfb %s refuses connections",
                                    why, d->server->Display()));
    }
    setenv("DISPLAY", d->server->Display().c_str(), 1);
  }
  d->screen = xcb_setup_roots_iterator(xcb_get_setup(d->conn)).data;
  return d;
}

// Waits until the server has handled every request sent so far.
void Sync(xcb_connection_t* c) {
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Reads events the tool's window gets, so that nothing piles up.
void Drain(xcb_connection_t* c) {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
}

// The pixels of window w (width × height at its origin) as opaque RGBA.
Result<image::RGBA> ReadBack(const Display& d, xcb_window_t w, int width, int height) {
  const xcb_setup_t* setup = xcb_get_setup(d.conn);
  int bpp = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == d.screen->root_depth) bpp = it.data->bits_per_pixel;
  }
  if (d.screen->root_depth < 24 || bpp != 32 ||
      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return std::unexpected(
        Errorf("the X display has a pixel format the picture cannot be read in (depth %d, %d bits)",
               int(d.screen->root_depth), bpp));
  }
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply =
      xcb_get_image_reply(d.conn,
                          xcb_get_image(d.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(width),
                                        uint16_t(height), ~0u),
                          &error);
  if (!reply) {
    const int code = error ? error->error_code : 0;
    free(error);
    return std::unexpected(Errorf("the X server refuses to read the window back (error %d)", code));
  }
  const uint8_t* src = xcb_get_image_data(reply);
  const size_t need = size_t(width) * size_t(height) * 4;
  if (size_t(xcb_get_image_data_length(reply)) < need) {
    free(reply);
    return std::unexpected(Error::New("the X server sent a short picture of the window"));
  }
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, width, height));
  for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
    img.pix[4 * i + 0] = src[4 * i + 2];
    img.pix[4 * i + 1] = src[4 * i + 1];
    img.pix[4 * i + 2] = src[4 * i + 0];
    img.pix[4 * i + 3] = 255;
  }
  free(reply);
  return img;
}

int64_t Milliseconds(const Time& t) {
  if (t.samples >= 0) return int64_t(std::llround(double(t.samples) * 1000 / kTimeRate));
  return int64_t(std::llround(t.seconds * 1000));
}

// The size the view asks for. Error: "%s: ...".
Result<Steinberg_ViewRect> ViewSize(Steinberg_IPlugView* v, const std::string& name) {
  Steinberg_ViewRect r{};
  if (v->lpVtbl->getSize(v, &r) != Steinberg_kResultOk || r.right - r.left < 1 ||
      r.bottom - r.top < 1) {
    return std::unexpected(Errorf("%s: the editor reports no size", name));
  }
  return r;
}

}  // namespace

Error RunShot(const ShotOptions& opts) {
  CleanUpOnSignals();
  auto chosen = ChooseClass(opts.bundle, opts.className);
  if (!chosen) return chosen.error();
  auto state = ReadStateFile(opts.stateIn);
  if (!state) return state.error();
  auto created = NewInstance(*chosen, *state, opts.sets);
  if (!created) return created.error();
  Instance& inst = **created;

  auto file = CreatePicture(opts.output);
  if (!file) return file.error();

  // The view goes before the display (and a private server) it was shown on.
  auto display = OpenDisplay();
  if (!display) return display.error();
  xcb_connection_t* conn = (*display)->conn;

  Steinberg_Vst_IEditController* ctl = inst.Controller();
  auto view = host::Ref<Steinberg_IPlugView>::Adopt(ctl->lpVtbl->createView(ctl, "editor"));
  if (!view) return Errorf("%s has no editor", inst.Name());
  if (view.Vtbl().isPlatformTypeSupported(view.Get(), kPlatform) != Steinberg_kResultOk) {
    return Errorf("%s: the editor cannot be embedded in an X11 window", inst.Name());
  }

  host::Ptr<host::RunLoop> loop = host::RunLoop::New();
  host::Ptr<host::PlugFrame> frame = host::PlugFrame::New(loop);
  if (view.Vtbl().setFrame(view.Get(), frame->Frame()) != Steinberg_kResultOk) {
    return Errorf("%s: the editor refuses the host's frame", inst.Name());
  }
  if (opts.scale > 0) {
    auto scale = view.Query<Steinberg_IPlugViewContentScaleSupport>(
        Steinberg_IPlugViewContentScaleSupport_iid);
    if (!scale ||
        scale.Vtbl().setContentScaleFactor(scale.Get(), float(opts.scale)) != Steinberg_kResultOk) {
      view.Vtbl().setFrame(view.Get(), nullptr);
      return Errorf("%s: the editor refuses the content scale %g", inst.Name(), opts.scale);
    }
  }
  auto size = ViewSize(view.Get(), inst.Name());
  if (!size) {
    view.Vtbl().setFrame(view.Get(), nullptr);
    return size.error();
  }
  int width = size->right - size->left, height = size->bottom - size->top;
  const xcb_screen_t* screen = (*display)->screen;
  if (width > screen->width_in_pixels || height > screen->height_in_pixels) {
    view.Vtbl().setFrame(view.Get(), nullptr);
    return Errorf("%s: the editor (%d x %d) does not fit the X screen (%d x %d)", inst.Name(),
                  width, height, int(screen->width_in_pixels), int(screen->height_in_pixels));
  }

  // A window of the tool's own at the screen's corner, kept out of any window
  // manager's hands so that it stays where it is and shows only the editor.
  const xcb_window_t window = xcb_generate_id(conn);
  const uint32_t values[] = {screen->black_pixel, 1,
                             XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width),
                    uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn, window);
  Sync(conn);

  Error failure;
  if (view.Vtbl().attached(view.Get(), reinterpret_cast<void*>(uintptr_t(window)), kPlatform) !=
      Steinberg_kResultOk) {
    failure = Errorf("%s: the editor refuses to attach to the host's window", inst.Name());
  } else {
    // The editor ticks through the host's run loop for the time asked,
    // its descriptors served as they become readable.
    // Between ticks the tool sleeps in poll on its X connection, waking for
    // the next timer or for events of its own window.
    const int64_t total = Milliseconds(opts.time);
    loop->Tick();
    const int xfd = xcb_get_file_descriptor(conn);
    loop->Run(uint64_t(std::max<int64_t>(total, 0)), std::span<const int>(&xfd, 1),
              [conn] { Drain(conn); });
    // A resize the editor asked for while it ran is the size it is shown at.
    if (auto now = ViewSize(view.Get(), inst.Name());
        now && (now->right - now->left != width || now->bottom - now->top != height)) {
      width = std::min<int>(now->right - now->left, screen->width_in_pixels);
      height = std::min<int>(now->bottom - now->top, screen->height_in_pixels);
      const uint32_t wh[] = {uint32_t(width), uint32_t(height)};
      xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
      Sync(conn);
      loop->Tick();
    }
    loop->Pump(0);
    Sync(conn);
    auto img = ReadBack(**display, window, width, height);
    view.Vtbl().removed(view.Get());
    if (!img) {
      failure = img.error();
    } else {
      failure = CommitPicture(**file, *img);
    }
  }
  view.Vtbl().setFrame(view.Get(), nullptr);
  view.Reset();
  xcb_destroy_window(conn, window);
  Sync(conn);
  return failure;
}

}  // namespace velkin::tool
