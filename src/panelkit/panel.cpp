/*
 * Builds widgets from a layout, routes window events to them and draws the result. A held widget
 * is edited through Hold, Change and Release, while Set makes a complete edit in one call.
 * Painting works from snapshots: Looks records how each widget appears, painted_ keeps the set
 * last drawn, and Tick compares it with a fresh set to notice values that changed without an
 * event. The vectors widgets_, painted_ and states_ share one index, so Looks has to fill painted_
 * before SkinStates, NoteOverlays or PaintRefusals read it. Until Attach supplies a window, events
 * and ticks do nothing.
 */
#include "panelkit/panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "panelkit/controls.h"

namespace velkin::panelkit {

Source SourceOf(const param::Registry& registry) {
  return [&registry](uint32_t id) { return registry.Get(id); };
}

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, compare above
  // 0x20 and pass through unchanged. A control byte such as 0x1b becomes \x1b, from its high half
  // 1 and its low half 11.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Defined here because the header only forward-declares Widget, and destroying widgets_ needs the
// complete type.
Panel::~Panel() = default;

Result<std::unique_ptr<Panel>> Panel::New(framework::EditorParameters* params, Source source,
                                          Layout layout) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<Panel> p(new Panel());
  p->layout_ = std::move(layout);
  p->params_ = params;
  p->now = [] { return Clock::now(); };
  p->drag_.params = params;
  for (const Control& c : p->layout_.controls) {
    const Common& common = CommonOf(c);
    // An empty source counts as a missing parameter and ends in the same error.
    std::shared_ptr<param::Parameter> parameter = source ? source(common.id) : nullptr;
    if (!parameter) {
      return std::unexpected(Error::New("panelkit: " + Quote(p->layout_.title) +
                                        " has no parameter " + std::to_string(common.id)));
    }
    Base base{common, parameter, parameter->stepCount, 0};
    auto w = Build(c, std::move(base));
    if (!w) return std::unexpected(w.error());
    // The panel lives on the heap from the start, so this pointer stays good when the unique_ptr
    // is handed to the caller.
    if ((*w)->GetKind() == Kind::kHandle) static_cast<HandleWidget&>(**w).SetPanel(p.get());
    p->widgets_.push_back(std::move(*w));
  }
  return p;
}

bool Panel::IsEnabled(const Widget& w) const {
  return w.Data().Enabled();
}

// Reads the normalized parameter value, taking 0 when there are no parameters or the id yields
// none, then maps it through the control's value hook if it has one.
double Panel::Value(const Widget& w) const {
  double n = 0;
  if (params_ != nullptr) n = params_->Normalized(w.Data().common.id).value_or(0);
  const auto& hook = w.Data().common.value;
  return hook ? hook(n) : n;
}

// The first hit in layout order wins. A disabled widget is passed over, so an enabled one
// overlapping it can still be hit.
std::pair<Widget*, Part> Panel::At(double x, double y) const {
  for (const auto& w : widgets_) {
    Part part = w->Hit(x, y);
    if (part != kPartNone && IsEnabled(*w)) return {w.get(), part};
  }
  return {nullptr, kPartNone};
}

void Panel::Invalidate() {
  if (window_ != nullptr) window_->Invalidate();
}

void Panel::Set(Widget& w, double v) {
  double nv = w.Data().Snap(v);
  // Without this test an unchanged value would still open and close an edit.
  if (nv == Value(w)) return;
  if (w.Data().common.edit) {
    w.Data().common.edit(nv);
  } else {
    // A true result from Begin is an error, and the value is then left alone.
    if (drag_.Begin(w.Data().common.id, 0, 0)) return;
    drag_.Set(nv);
    drag_.End();
  }
  Invalidate();
}

// Starts a gesture on w and returns true only if w is still held in the same attachment at the
// end. Controls with an edit hook skip the drag, since their changes do not go to the host's
// parameter.
bool Panel::Hold(Widget& w) {
  // Taken before Begin, which may detach the panel; a later Attached(n) then fails even if another
  // window has been attached meanwhile.
  uint64_t n = attachment_;
  if (!w.Data().common.edit) {
    if (drag_.Begin(w.Data().common.id, 0, 0)) return false;
    if (!drag_.Active() || !Attached(n)) return false;
  }
  held_ = &w;
  if (window_ == nullptr || !window_->Capture()) {
    // The edit may already be open here, so Release closes it rather than leaving a begin without
    // its end.
    Release();
    return false;
  }
  return Attached(n) && held_ == &w;
}

void Panel::Change(double v) {
  if (held_ != nullptr && held_->Data().common.edit) {
    held_->Data().common.edit(v);
  } else {
    drag_.Set(v);
  }
  Invalidate();
}

// A drag forgets the last click, so a press soon after it is not taken for the second half of a
// double click. Callers pass the values before and after the movement, and equal ones send no
// edit.
void Panel::Moved(double before, double v) {
  click_.w = nullptr;
  if (v != before) Change(v);
}

void Panel::Release() {
  bool was = held_ != nullptr;
  // Cleared before the calls below, so a capture-lost event arriving during them finds nothing
  // held and does not release the capture twice.
  held_ = nullptr;
  if (drag_.Active()) drag_.End();
  if (was && window_ != nullptr) window_->ReleaseCapture();
}

bool Panel::Event(const native::Event& e) {
  if (window_ == nullptr) return false;
  using native::EventKind;
  switch (e.kind) {
    case EventKind::kPointerDown:
      return e.button == native::kButtonLeft && Press(e);
    case EventKind::kPointerUp:
      if (e.button == native::kButtonLeft && held_ != nullptr) {
        Release();
        return true;
      }
      return false;
    case EventKind::kPointerMove: {
      Move(e);
      return held_ != nullptr;
    }
    case EventKind::kWheel:
      return Wheel(e);
    case EventKind::kKeyDown: {
      const bool used = Key(e);
      // Key may have detached the panel, hence the second look at window_.
      if (used && !keyed_ && window_ != nullptr) {
        keyed_ = true;
        Invalidate();
      }
      return used;
    }
    case EventKind::kFocusIn:
      hasFocus_ = true;
      Invalidate();
      return false;
    case EventKind::kFocusOut:
      hasFocus_ = false;
      if (handedBack_) {
        // The keyboard is the host's again; a key that still reaches a
        // control (the pointer over the panel) shows the ring once more.
        handedBack_ = false;
        keyed_ = false;
        Release();
        Invalidate();
        return false;
      }
      keyed_ = false;
      Release();
      CloseList();
      focus_ = nullptr;
      tabbed_ = false;
      // Committing the entry can detach the panel, so only Invalidate follows, which tests window_
      // itself.
      Finish();
      Invalidate();
      return false;
    case EventKind::kPointerLeave:
      // Keys follow the pointer while the window does not hold the focus:
      // once it has left, they go to the host again.
      if (keyed_ && !hasFocus_) {
        keyed_ = false;
        Invalidate();
      }
      return false;
    case EventKind::kCaptureLost:
      Release();
      return false;
    case EventKind::kClipboard:
      // The text comes as an event of its own, and is dropped if no entry is open by then.
      if (entry_ && e.ok) {
        entry_->Insert(ToUtf32(FirstLine(e.text)));
        Invalidate();
        return true;
      }
      return false;
    case EventKind::kKeyEquivalent:
      return KeyEquivalent(e);
    default:
      return false;
  }
}

static bool ResetsAt(const Widget* w, Part at) {
  if (w == nullptr) return false;
  switch (w->GetKind()) {
    case Kind::kNumberField:
      return at == kPartValue;
    case Kind::kDial:
    case Kind::kHandle:
      return at == kPartBody;
    default:
      return false;
  }
}

bool Panel::Press(const native::Event& e) {
  if (held_ != nullptr) return true;
  DismissList();
  auto [w, at] = At(e.x, e.y);
  // Doubled records the press as well as judging it, so it has to run exactly once for each press
  // that gets this far.
  bool dbl = Doubled(w, at, e);
  uint64_t n = attachment_;
  // Inside the open entry's value part, one press places the caret. A double press selects the
  // whole text, or on a number field discards the typed text and goes on to the reset below.
  if (entry_) {
    if (w == entry_->w && at == kPartValue) {
      if (!dbl) {
        if (auto box = w->Field()) entry_->Place(e.x, *box);
        Invalidate();
        return true;
      }
      if (ResetsAt(w, at)) {
        entry_.reset();
        HandBack();
      } else {
        entry_->SelectAll();
        Invalidate();
        return true;
      }
    } else {
      Finish();
      // Finish commits the entry and may detach the panel. The press still counts as used.
      if (!Attached(n)) return true;
    }
  }
  focus_ = w;
  tabbed_ = false;
  Invalidate();
  if (w == nullptr) return false;
  window_->Focus();
  if (!Attached(n)) return true;
  if (dbl && ResetsAt(w, at)) {
    Set(*w, w->Data().Reset());
    return true;
  }
  w->Press(*this, at, e.x, e.y);
  return true;
}

// Trusts the event's click count when it is 2 or more; otherwise the press must hit the same
// widget and part, within kDoubleReach on both axes and within kDoubleClick. A double press clears
// click_.w, so a third press starts a new pair.
bool Panel::Doubled(Widget* w, Part at, const native::Event& e) {
  Time t = now();
  const Click last = click_;
  bool near = w == last.w && at == last.part && std::abs(last.x - e.x) <= kDoubleReach &&
              std::abs(last.y - e.y) <= kDoubleReach;
  if (w != nullptr) {
    bool dbl = e.clicks < 2 ? (near && t - last.at <= kDoubleClick) : true;
    if (dbl) {
      click_.w = nullptr;
      return true;
    }
  }
  click_ = {w, at, e.x, e.y, t};
  return false;
}

void Panel::Move(const native::Event& e) {
  if (held_ == nullptr) return;
  if (e.x == lastX && e.y == lastY) return;
  double fine = (e.mods & native::kModShift) ? kFineDrag : 1;
  double right = (e.x - lastX) / fine;
  double up = (lastY - e.y) / fine;
  // Movement is taken from the previous event, not from the start of the drag, so pressing or
  // releasing Shift midway changes the speed without a jump.
  lastX = e.x;
  lastY = e.y;
  const Base& b = held_->Data();
  if (held_->GetKind() == Kind::kHandle) {
    auto& h = static_cast<HandleWidget&>(*held_);
    if (right != 0) {
      double before = h.ValueAt(raw);
      raw += right / h.AxisWidth();
      Moved(before, h.ValueAt(raw));
    }
  } else if (held_->GetKind() == Kind::kDial) {
    if (up != 0) {
      // raw keeps the unsnapped position, so small movements add up until a step is crossed. From
      // raw 0.5, moving 50 units up adds 50 / 200 and gives 0.75; with Shift it adds 0.025.
      double before = b.Snap(raw);
      raw = std::clamp(raw + up / kDragRange, 0.0, 1.0);
      Moved(before, b.Snap(raw));
    }
  }
}

bool Panel::Wheel(const native::Event& e) {
  auto [w, part] = At(e.x, e.y);
  if (w == nullptr) return false;
  double notches = e.wheelY;
  // Some systems report a Shift wheel turn on the horizontal axis, so that axis is used when the
  // vertical one is zero.
  if (notches == 0 && (e.mods & native::kModShift)) notches = -e.wheelX;
  if (held_ != nullptr || entry_ || list_ || notches == 0) return true;
  Base& b = w->Data();
  if (b.steps > 0) {
    // Stepped controls turn by whole notches and keep the remainder: three events of 0.4 give 0.4,
    // 0.8 and 1.2, so the third turns by 1 and leaves about 0.2.
    double acc = b.wheel + notches;
    notches = std::trunc(acc);
    b.wheel = acc - notches;
  } else if (e.mods & native::kModShift) {
    notches /= 10;
  }
  if (notches == 0) return true;
  return w->Turn(*this, notches);
}

// The entry and refusal pointers are borrowed from entry_ and refusal_, so a Look must not be
// drawn after either has been reset.
void Panel::Looks(std::vector<Look>& out) const {
  out.clear();
  const bool keyboard = Keyboard();
  for (const auto& w : widgets_) {
    out.push_back({Value(*w), keyboard && w.get() == focus_, !IsEnabled(*w),
                   entry_ && entry_->w == w.get() ? &*entry_ : nullptr,
                   refusal_ && refusal_->shown.w == w.get() ? &refusal_->shown : nullptr});
  }
}

void Panel::Tick() {
  if (window_ == nullptr) return;
  // A held number field repeats its step here once repeat has passed, then waits kRepeatPeriod
  // more. At the end of its range Moved returns the same value and no edit is sent.
  if (held_ != nullptr && held_->GetKind() == Kind::kNumberField && now() >= repeat) {
    repeat = now() + kRepeatPeriod;
    double v = Value(*held_);
    double n = held_->Data().Moved(v, step);
    if (n != v) Change(n);
  }
  if (refusal_ && now() >= refusal_->until) {
    refusal_.reset();
    Invalidate();
  }
  bool animated = layout_.skin && layout_.skin->Tick();
  bool differ = !havePainted_;
  if (!differ) {
    Looks(looks_);
    const std::vector<Look>& looks = looks_;
    if (looks.size() != painted_.size()) differ = true;
    for (size_t i = 0; !differ && i < looks.size(); ++i) {
      const Look& a = looks[i];
      const Look& b = painted_[i];
      differ = !(a.value == b.value) || a.focused != b.focused || a.disabled != b.disabled ||
               a.entry != b.entry || a.refusal != b.refusal;
    }
  }
  if (animated || differ) Invalidate();
}

void Panel::Paint(image::RGBA& img, double scale) {
  canvas_.Target(img, scale);
  // Reveal adjusts the scroll offset, which Entry::Paint cannot do because it is const, so it
  // comes first.
  if (entry_) {
    if (auto box = entry_->w->Field()) entry_->Reveal(*box);
  }
  Looks(painted_);
  havePainted_ = true;
  paintedRect_ = img.rect;
  paintedScale_ = scale;
  if (layout_.skin) {
    SkinStates();
    layout_.skin->Paint(img, scale, states_);
    // The skin paints first, so the entry's text lies on top of it.
    for (size_t i = 0; i < widgets_.size(); ++i) {
      if (painted_[i].entry == nullptr) continue;
      if (auto box = widgets_[i]->Field()) painted_[i].entry->Paint(canvas_, *box);
    }
    PaintRefusals();
    NoteOverlays(img, scale);
    return;
  }
  overlays_.clear();
  canvas_.Clear(kColorBackground);
  if (!layout_.title.empty()) {
    canvas_.Text(14, 24, kTitleSize, true, kAlignLeft, kColorText, layout_.title);
    canvas_.Fill({14, 35, static_cast<double>(layout_.width) - 28, 1}, kColorBorder);
  }
  for (size_t i = 0; i < widgets_.size(); ++i) widgets_[i]->Paint(canvas_, painted_[i]);
  PaintRefusals();
}

bool Panel::PaintChanged(image::RGBA& img, double scale, std::vector<image::Rectangle>& damage) {
  if (!layout_.skin || !havePainted_ || img.rect != paintedRect_ || scale != paintedScale_) {
    Paint(img, scale);
    return false;
  }
  canvas_.Target(img, scale);
  if (entry_) {
    if (auto box = entry_->w->Field()) entry_->Reveal(*box);
  }
  Looks(painted_);
  SkinStates();
  // The skin restores what the entries covered last time; they are drawn anew.
  stale_.swap(overlays_);
  layout_.skin->Update(img, scale, states_, stale_, damage);
  for (size_t i = 0; i < widgets_.size(); ++i) {
    if (painted_[i].entry == nullptr) continue;
    if (auto box = widgets_[i]->Field()) painted_[i].entry->Paint(canvas_, *box);
  }
  PaintRefusals();
  NoteOverlays(img, scale);
  // The freshly drawn entries are damage too, in addition to what the skin reported.
  damage.insert(damage.end(), overlays_.begin(), overlays_.end());
  return true;
}

void Panel::SkinStates() {
  states_.resize(widgets_.size());
  for (size_t i = 0; i < widgets_.size(); ++i) {
    const Look& l = painted_[i];
    State& s = states_[i];
    s.id = widgets_[i]->Data().common.id;
    s.value = l.value;
    s.text = widgets_[i]->Data().Shown(l.value);
    s.focused = l.focused;
    s.disabled = l.disabled;
    // Tells the skin that an entry or a refused value will be drawn over this field.
    s.typing = l.entry != nullptr || l.refusal != nullptr;
  }
}

void Panel::NoteOverlays(const image::RGBA& img, double scale) {
  overlays_.clear();
  for (size_t i = 0; i < widgets_.size(); ++i) {
    if (painted_[i].entry == nullptr && painted_[i].refusal == nullptr) continue;
    const std::optional<Rect> box = widgets_[i]->Field();
    if (!box) continue;
    // A unit around the box for the anti-aliased edge of its frame.
    const image::Rectangle px =
        image::Rect(static_cast<int>(std::floor((box->x - 1) * scale)),
                    static_cast<int>(std::floor((box->y - 1) * scale)),
                    static_cast<int>(std::ceil((box->x + box->w + 1) * scale)),
                    static_cast<int>(std::ceil((box->y + box->h + 1) * scale)))
            .Intersect(img.rect);
    if (!px.Empty()) overlays_.push_back(px);
  }
}

void Panel::PaintRefusals() {
  for (size_t i = 0; i < widgets_.size(); ++i) {
    if (painted_[i].refusal == nullptr) continue;
    if (auto box = widgets_[i]->Field()) painted_[i].refusal->Paint(canvas_, *box, false);
  }
}

void Panel::Attach(Window* window) {
  ++attachment_;
  window_ = window;
  painted_.clear();
  // Makes the first Tick ask for a repaint and the first PaintChanged draw the whole image.
  havePainted_ = false;
}

void Panel::Detach() {
  // An open entry is dropped here, not committed.
  entry_.reset();
  refusal_.reset();
  hasFocus_ = false;
  keyed_ = false;
  handedBack_ = false;
  // window_ is still set at this point, so Release can give the pointer capture back; it is
  // cleared last.
  Release();
  CloseList();
  focus_ = nullptr;
  tabbed_ = false;
  click_.w = nullptr;
  ++attachment_;
  window_ = nullptr;
}

}  // namespace velkin::panelkit
