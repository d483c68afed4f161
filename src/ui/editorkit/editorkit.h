// The editor kit: turns editor content (something with a logical size that
// paints itself into an RGBA frame and reacts to events) into an EditorView.
//
// While attached, the view owns a native child window inside the host's
// window and a periodic host timer. Every tick pumps the window's events
// (pointer positions converted from window pixels to the content's logical
// units), lets the content tick, and repaints and presents a frame when the
// content marked itself dirty. Nothing is painted or sent on a tick where
// nothing changed. The frame is kept between paints: content that says
// which rectangles it repainted has only those converted and sent. Where
// the host's run loop can watch the window's connection, input is handled
// as it arrives rather than at the next tick.
//
// An embedder may size the window itself (a GTK socket sizes its child to
// its allocation). The content keeps its size and place at the top left;
// the rest of a larger window shows the surround colour, a smaller one
// clips, and the host's getSize follows the window.
//
// Re-entrancy: the host may remove the view from inside any call the view
// makes (a resize request, a timer registration, an edit the content sends),
// and the content may remove it from an event. A generation counter, bumped
// by every Attach and Remove, lets each step that follows an outgoing call
// notice that and stop without touching the view further.
//
// [main thread] Everything here runs on the host's user-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "framework/editor/editor.h"
#include "framework/editor/param_drag.h"
#include "ui/native/native.h"

namespace velkin::editorkit {

using framework::EditorContext;
using framework::EditorKey;
using framework::EditorPlatform;
using framework::EditorSize;
using framework::EditorView;
using framework::StopFunc;
// The parameter access a drag edits through.
using Params = framework::EditorParameters;
using framework::ErrUnknownParameter;
using framework::ParamDrag;

extern const Error ErrInvalidAttachment;    // "editorkit: invalid attachment"
extern const Error ErrRemovedDuringTimer;   // "editorkit: view removed during timer registration"
extern const Error ErrRemovedDuringAttach;  // "editorkit: view removed during attachment"
extern const Error ErrParentDestroyed;      // "editorkit: parent destroyed during attachment"
extern const Error ErrInvalidSize;          // "editorkit: invalid size"
extern const Error ErrFixedSize;            // "editorkit: the editor has a fixed size"
extern const Error ErrScalingNotSupported;  // "editorkit: content scaling not supported"
extern const Error ErrScaleOutOfRange;      // "editorkit: scale out of range"

inline constexpr std::chrono::nanoseconds kDefaultTick = std::chrono::milliseconds(16);
inline constexpr double kDefaultMinScale = 0.5;
inline constexpr double kDefaultMaxScale = 8;
// Window events handled per tick at most, so a flood cannot stall the host.
inline constexpr int kPumpBatch = 256;

struct Options {
  // Platforms offered; empty means every platform the native window supports.
  std::vector<std::string> platforms;
  std::string title;
  native::InputMask input = 0;
  std::chrono::nanoseconds tick{0};  // <= 0: kDefaultTick
  // The host's scale factor reaches the content.
  bool scalable = false;
  double minScale = 0;  // <= 0: kDefaultMinScale
  double maxScale = 0;  // <= 0: kDefaultMaxScale
  // Present: the host may resize the view freely, each proposal passing
  // through this. Absent: the view has a fixed size.
  std::function<EditorSize(EditorSize)> constrain;
  // Paint at the window's backing resolution instead of its size.
  bool backingResolution = false;
  // Where an embedder makes the window larger than the view, the uncovered
  // part shows this colour (the content itself stays where it is).
  image::Color surround{0, 0, 0, 255};
};

// What the content paints into.
struct Frame {
  image::RGBA rgba;    // origin (0, 0)
  EditorSize logical;  // the content's logical size at paint time
  double scaleX = 1;   // frame pixels per logical unit
  double scaleY = 1;
  // rgba holds what the previous Paint left in it, at the same size and
  // scale, and nothing asked for the whole frame since (a new window size,
  // scale or backing, the window shown again): the content may repaint only
  // what changed.
  bool retained = false;
  // Set by content that repainted only parts of a retained frame; damage
  // then lists the rectangles it changed (in rgba's pixels; none presents
  // nothing). Left false, the whole frame is presented.
  bool partial = false;
  std::vector<image::Rectangle> damage;
};

class View;

// The content's handle on its view.
class Kit {
 public:
  // The content must be repainted at the next flush.
  void Invalidate();
  // Grabs the pointer; false when not attached or the window is closed.
  bool Capture();
  void ReleaseCapture();
  // Registers a drag (owned by the content) so that focus loss, a lost
  // capture or removal ends its gesture. Registering twice keeps one entry.
  void Track(ParamDrag* drag);
  // The attached window, or null.
  native::Window* Window() const;

  // Frames painted and frames presented since the view was made, and the
  // presentations that sent the whole frame.
  uint64_t Painted() const;
  uint64_t Presented() const;
  uint64_t PresentedWhole() const;

 private:
  friend class View;
  explicit Kit(View* view) : view_(view) {}
  View* view_;
};

// The content of a view.
class Content {
 public:
  virtual ~Content() = default;
  // Positions are in logical units. Returns whether the event was used.
  virtual bool Event(Kit& kit, const native::Event& event) = 0;
  virtual EditorSize LogicalSize() = 0;
  virtual void Paint(Frame& frame) = 0;
};

// Optional on content: told when the window opens (before the first paint)
// and after removal.
class Attacher {
 public:
  virtual ~Attacher() = default;
  virtual void Attached(Kit& kit) = 0;
  virtual void Detached(Kit& kit) = 0;
};

// Optional on content: called once per timer tick, after events were pumped.
class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual void Tick(Kit& kit) = 0;
};

// Optional on content: keys the host forwards through the view.
class HostKeys {
 public:
  virtual ~HostKeys() = default;
  virtual bool HostKey(Kit& kit, EditorKey key, bool down) = 0;
};

// The view for content. A View with a constrain option also offers
// ResizableEditor; every view offers EditorInput and ScalableEditor.
[[nodiscard]] std::unique_ptr<EditorView> New(EditorContext ctx, std::shared_ptr<Content> content,
                                              Options options);

}  // namespace velkin::editorkit
