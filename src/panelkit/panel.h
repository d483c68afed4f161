// A panel: a fixed set of controls bound to plug-in parameters, driven by
// the window it lives in. It turns pointer gestures and keys into parameter
// edits bracketed by begin/perform/end, keeps keyboard focus, a text entry
// and an open choice list, and paints through its skin or in the toolkit's
// default look.
//
// Re-entrancy: every call out of the panel (begin edit, focus request,
// committing an entry) may detach it. The attachment counter, bumped by every
// Attach and Detach, lets each step after such a call notice and stop.
//
// [main thread] A panel is used only on the host's user-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "framework/editor/editor.h"
#include "framework/editor/param_drag.h"
#include "framework/param/param.h"
#include "panelkit/canvas.h"
#include "panelkit/skin.h"
#include "ui/native/event/event.h"

namespace velkin::panelkit {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// Where controls find their parameters; the parameter registry is one.
using Source = std::function<std::shared_ptr<param::Parameter>(uint32_t id)>;
// A source over a registry, which must outlive the panel.
Source SourceOf(const param::Registry& registry);

// What a panel needs of the window it lives in.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool Capture() = 0;
  virtual void ReleaseCapture() = 0;
  // A press selected a control: asks for the keyboard focus only where the
  // host has a say in it, never taking it from the host.
  virtual void Focus() = 0;
  // A text entry opened: takes the keyboard focus for typing.
  virtual void TakeFocus() = 0;
  // The text entry ended: the focus goes back to where it was. True when
  // the window held it and gave it back; its focus-out then follows.
  virtual bool ReturnFocus() = 0;
  virtual void Invalidate() = 0;
  // Opens the choice-list popup at (x, y) of the panel, in logical units.
  virtual bool OpenList(double x, double y, double width, double height) = 0;
  virtual void InvalidateList() = 0;
  virtual void CloseList() = 0;
  virtual void SetClipboardText(std::string_view text) = 0;
  virtual void RequestClipboardText() = 0;
};

// The fields every control description starts with.
struct Common {
  uint32_t id = 0;
  std::string label;              // empty: the parameter's name
  std::function<bool()> enabled;  // absent: enabled
  // Normalized value -> the value the control shows (0 … 1).
  std::function<double(double)> value;
  std::function<std::string(double)> format;  // control value -> display text
  // Typed text -> plain value, or nothing when the text is not a value.
  std::function<std::optional<double>(std::string_view)> parse;
  // Present: every change calls it instead of editing the host's parameter.
  std::function<void(double)> edit;
};

// A rotary knob centred at (x, y).
struct Dial {
  Common common;
  double x = 0, y = 0;
  double radius = 0;  // 0: kDialRadius
  double valueY = 0;  // baseline reference of the value text; 0: below the knob
};

// A grip sliding on the horizontal axis from (x, y) to (x + w, y).
struct Handle {
  Common common;
  double x = 0, y = 0, w = 0;
  double gripW = 0, gripH = 0;          // 0: kHandleSize
  std::function<double(double)> place;  // control value -> axis position 0 … 1
  std::function<double(double)> at;     // axis position -> control value
  std::function<Point()> field;         // centre of the value field
};

// A row of choice segments in the box (x, y, w, height).
struct Selector {
  Common common;
  double x = 0, y = 0, w = 0;
  double labelX = 0;                 // <= 0: no label
  std::vector<std::string> choices;  // empty: names from the parameter
  double height = 0;                 // <= 0: kBoxHeight
};

// A box showing the chosen name; pressing it opens a list of the choices.
struct ChoiceBox {
  Common common;
  double x = 0, y = 0, w = 0;
  double labelX = 0;
  std::vector<std::string> choices;
  double height = 0;
};

// A value box with − and + step buttons at its ends.
struct NumberBox {
  Common common;
  double x = 0, y = 0, w = 0;
  double labelX = 0;
  double height = 0;
};

using Control = std::variant<Dial, Handle, Selector, ChoiceBox, NumberBox>;

struct Layout {
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Control> controls;  // in widget order: hit tests, focus, painting
  std::shared_ptr<Skin> skin;     // null: the default look
};

inline constexpr double kDragRange = 200;
inline constexpr double kFineDrag = 10;
inline constexpr auto kDoubleClick = std::chrono::milliseconds(400);
inline constexpr double kDoubleReach = 4;
inline constexpr auto kRepeatDelay = std::chrono::milliseconds(400);
inline constexpr auto kRepeatPeriod = std::chrono::milliseconds(50);
inline constexpr double kTitleSize = 15;
inline constexpr double kTextSize = 12;
inline constexpr int kEntryLimit = 24;
inline constexpr double kListRow = 24;
inline constexpr double kListMargin = 4;
inline constexpr auto kReopenDelay = std::chrono::milliseconds(250);
// How long a field shows a refused typed value after its entry closed.
inline constexpr auto kRefusalFlash = std::chrono::milliseconds(900);
// Room between an entry's frame and the text scrolled inside it.
inline constexpr double kEntryPad = 4;

// What a pointer position hits on a widget; choice i is kPartChoice + i.
using Part = int;
inline constexpr Part kPartNone = 0;
inline constexpr Part kPartBody = 1;
inline constexpr Part kPartValue = 2;
inline constexpr Part kPartMinus = 3;
inline constexpr Part kPartPlus = 4;
inline constexpr Part kPartChoice = 5;

class Widget;
class Panel;

// An open text entry; text is in code points.
struct Entry {
  Widget* w = nullptr;
  std::u32string text;
  int caret = 0;
  int anchor = 0;
  std::u32string before;
  // How far the text is scrolled left inside the box when it is wider than
  // the box; 0 while it fits (it is then centred).
  double scroll = 0;
  // The text was refused on Enter; cleared by the next edit.
  bool refused = false;

  // Replaces the selection by s without its control characters, keeping the
  // entry within kEntryLimit characters.
  void Insert(std::u32string_view s);
  void Erase(int direction);
  void SelectAll();
  std::string Selected() const;
  void MoveTo(int i, bool selecting);
  void Place(double x, Rect box);
  double Offset(int i, Rect box) const;
  // Scrolls the text just enough for the caret to show inside box.
  void Reveal(Rect box);
  // The box with the text clipped to its inside; the caret unless told not to.
  void Paint(Canvas& cv, Rect box, bool caret = true) const;
  std::string Text() const;
};

// An open choice list.
struct List {
  Widget* of = nullptr;
  double width = 0;
  double height = 0;
  int hover = 0;
  int down = -1;

  int Row(double x, double y) const;
};

// How one widget was last painted.
struct Look {
  double value = 0;
  bool focused = false;
  bool disabled = false;
  const Entry* entry = nullptr;
  const Entry* refusal = nullptr;  // a refused value the field still shows
};

class Panel {
 public:
  // Builds every control against source; fails on a missing parameter or a
  // description that cannot be built.
  [[nodiscard]] static Result<std::unique_ptr<Panel>> New(framework::EditorParameters* params,
                                                          Source source, Layout layout);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Handles one window event in logical coordinates; true when it was used.
  bool Event(const native::Event& e);
  void Tick();
  void Paint(image::RGBA& img, double scale);
  // Paints only what changed into img, which holds what the previous Paint or
  // PaintChanged left in it at the same size and scale, and appends the
  // rectangles it changed to damage. False when the panel cannot tell what
  // changed (the default look, another size or scale): it painted all of img.
  bool PaintChanged(image::RGBA& img, double scale, std::vector<image::Rectangle>& damage);
  void Attach(Window* window);
  void Detach();

  // The popup's event handler (logical popup units) and painter.
  bool ListEvent(const native::Event& e);
  void PaintList(image::RGBA& img, double scale);

  // Edit primitives of the widgets and the keyboard handling.
  double Value(const Widget& w) const;
  void Set(Widget& w, double v);
  bool Hold(Widget& w);
  void Change(double v);
  void Release();
  void Moved(double before, double v);
  std::pair<Widget*, Part> At(double x, double y) const;
  void Invalidate();
  bool Attached(uint64_t n) const { return window_ != nullptr && attachment_ == n; }
  bool IsEnabled(const Widget& w) const;

  void Open(Widget& w);
  // Commits the open entry; false when its text was refused (the field
  // then shows the refused text for kRefusalFlash).
  bool Apply();
  void OpenList(Widget& choice);
  void CloseList();
  void DismissList();
  void Choose(int i);

  // Inspection.
  const Layout& GetLayout() const { return layout_; }
  std::span<const std::unique_ptr<Widget>> Widgets() const { return widgets_; }
  Widget* Focus() const { return focus_; }
  // The keyboard reaches the panel: its window or the host gave it the
  // focus, or a key press reached a control since the pointer came in.
  bool Keyboard() const { return hasFocus_ || keyed_; }
  // A refused value still shown in a field after its entry closed, or null.
  const Entry* Refusal() const { return refusal_ ? &refusal_->shown : nullptr; }
  Widget* Held() const { return held_; }
  const Entry* OpenEntry() const { return entry_ ? &*entry_ : nullptr; }
  Entry* MutableEntry() { return entry_ ? &*entry_ : nullptr; }
  const List* OpenedList() const { return list_ ? &*list_ : nullptr; }
  framework::ParamDrag& Drag() { return drag_; }
  Window* GetWindow() const { return window_; }
  uint64_t Attachment() const { return attachment_; }

  // The clock; tests replace it.
  std::function<Time()> now;

  // Gesture state the widgets set when they start holding.
  double raw = 0;
  double lastX = 0, lastY = 0;
  Time repeat{};
  double step = 0;

 private:
  struct Click {
    Widget* w = nullptr;
    Part part = kPartNone;
    double x = 0, y = 0;
    Time at{};
  };
  struct Closed {
    Widget* w = nullptr;
    Time at{};
  };
  struct Refused {
    Entry shown;
    Time until{};
  };

  Panel() = default;
  bool Press(const native::Event& e);
  // Ends the open entry by committing it, handing the keyboard back.
  void Finish();
  void HandBack();
  bool Doubled(Widget* w, Part at, const native::Event& e);
  void Move(const native::Event& e);
  bool Wheel(const native::Event& e);
  bool Key(const native::Event& e);
  bool Typed(const native::Event& e);
  bool KeyEquivalent(const native::Event& e);
  bool ClipboardKey(uint32_t letter);
  bool Space(Widget& w);
  void NextFocus(bool back);
  bool ListKey(native::Key k);
  // Fills out with every widget's look, reusing its storage.
  void Looks(std::vector<Look>& out) const;
  void PaintRefusals();
  // Fills states_ from painted_.
  void SkinStates();
  // Notes the pixels the entries and refused values painted over the skin cover.
  void NoteOverlays(const image::RGBA& img, double scale);

  Layout layout_;
  framework::EditorParameters* params_ = nullptr;
  std::vector<std::unique_ptr<Widget>> widgets_;
  Window* window_ = nullptr;
  framework::ParamDrag drag_;
  Canvas canvas_;
  Canvas popup_;
  uint64_t attachment_ = 0;
  Widget* focus_ = nullptr;
  bool tabbed_ = false;
  bool hasFocus_ = false;
  bool keyed_ = false;
  // The window gave the keyboard back after an entry: the focus-out that
  // follows is not the user leaving, and the selected control stays.
  bool handedBack_ = false;
  std::optional<Refused> refusal_;
  Widget* held_ = nullptr;
  Click click_;
  std::optional<Entry> entry_;
  std::optional<List> list_;
  Closed closed_;
  std::vector<Look> painted_;
  std::vector<Look> looks_;  // the tick's scratch, kept so a tick allocates nothing
  bool havePainted_ = false;
  std::vector<State> states_;
  // Where the last paint drew entries over the skin, which the skin is to
  // restore before they are drawn again; its size and scale.
  std::vector<image::Rectangle> overlays_;
  std::vector<image::Rectangle> stale_;
  image::Rectangle paintedRect_;
  double paintedScale_ = 0;
};

// The first line of s without surrounding white space.
std::string FirstLine(std::string_view s);
// The letter of a Control shortcut ("a" … "z"), or 0.
uint32_t Shortcut(const native::Event& e);
// s as a double-quoted literal with backslash escapes.
std::string Quote(std::string_view s);
std::u32string ToUtf32(std::string_view s);
std::string ToUtf8(std::u32string_view s);

}  // namespace velkin::panelkit
