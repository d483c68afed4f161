// Keys, focus traversal, the text entry and the choice list.
#include <algorithm>
#include <cmath>

#include "panelkit/controls.h"
#include "panelkit/panel.h"

namespace velkin::panelkit {

// Decodes by the lead byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A byte that starts no sequence, or
// whose sequence is cut short by the end, becomes U+FFFD and advances by one byte.
std::u32string ToUtf32(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      n = 4;
    }
    out += cp;
    i += n;
  }
  return out;
}

std::string ToUtf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string FirstLine(std::string_view s) {
  auto trim = [](std::string_view t) {
    auto space = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    return t;
  };
  // The first trim skips leading blank lines; the second drops a space or carriage return left
  // before the newline.
  std::string_view t = trim(s);
  if (auto nl = t.find('\n'); nl != std::string_view::npos) t = t.substr(0, nl);
  return std::string(trim(t));
}

// Returns the lower-case letter of a control shortcut, or 0. Control with Alt is left out because
// Typed accepts that pair as text input.
uint32_t Shortcut(const native::Event& e) {
  if ((e.mods & native::kModControl) && !(e.mods & native::kModAlt) && e.key == native::kKeyNone) {
    if (e.rawKey >= 'a' && e.rawKey <= 'z') return e.rawKey;
    if (e.rawKey >= 'A' && e.rawKey <= 'Z') return e.rawKey + 32;
  }
  return 0;
}

// Entry.

void Entry::Insert(std::u32string_view s) {
  // Replaces the selection, or inserts at the caret when there is none; an empty s just deletes
  // the selection. Control characters are dropped, and what exceeds kEntryLimit is cut from the
  // end of the new text. With 10 characters of which 4 are selected, 6 stay and room is
  // kEntryLimit - 6.
  std::u32string kept;
  for (char32_t c : s) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    kept += c;
  }
  int len = static_cast<int>(text.size());
  int from = std::min(anchor, caret), to = std::max(anchor, caret);
  int room = std::max(0, kEntryLimit - (len - (to - from)));
  kept.resize(std::min<size_t>(static_cast<size_t>(room), kept.size()));
  text = text.substr(0, from) + kept + text.substr(to);
  caret = anchor = std::min(from + static_cast<int>(kept.size()), static_cast<int>(text.size()));
  refused = false;
}

void Entry::Erase(int direction) {
  // Without a selection the caret steps over one character, which marks it for Insert to delete;
  // at the end of the text in that direction the clamp leaves nothing to delete.
  if (anchor == caret) caret = std::clamp(caret + direction, 0, static_cast<int>(text.size()));
  Insert(U"");
}

void Entry::SelectAll() {
  anchor = 0;
  caret = static_cast<int>(text.size());
}

std::string Entry::Selected() const {
  int from = std::min(anchor, caret), to = std::max(anchor, caret);
  return ToUtf8(std::u32string_view(text).substr(from, to - from));
}

std::string Entry::Text() const {
  return ToUtf8(text);
}

void Entry::MoveTo(int i, bool selecting) {
  caret = std::clamp(i, 0, static_cast<int>(text.size()));
  if (!selecting) anchor = caret;
}

// The x position of the gap before character i. In a box at 0 of width 100, a text 40 wide that
// fits starts at 30.
double Entry::Offset(int i, Rect box) const {
  const double whole = Canvas::TextWidth(kTextSize, true, ToUtf8(text));
  // A text that fits is centred; a longer one starts at the inside's left
  // edge, scrolled so that the caret shows.
  const double start =
      whole <= box.w - 2 * kEntryPad ? box.x + box.w / 2 - whole / 2 : box.x + kEntryPad - scroll;
  return start + Canvas::TextWidth(kTextSize, true, ToUtf8(std::u32string_view(text).substr(0, i)));
}

// Scrolls just far enough to show the caret. With inside 50, a text 80 wide and the caret at its
// end, scroll becomes 80 - 49 = 31, which is also the upper bound 80 - 50 + 1.
void Entry::Reveal(Rect box) {
  const double whole = Canvas::TextWidth(kTextSize, true, ToUtf8(text));
  const double inside = box.w - 2 * kEntryPad;
  if (whole <= inside) {
    scroll = 0;
    return;
  }
  // The caret is one unit wide and stays wholly inside.
  const double c =
      Canvas::TextWidth(kTextSize, true, ToUtf8(std::u32string_view(text).substr(0, caret)));
  if (scroll > c) scroll = c;
  if (scroll < c - (inside - 1)) scroll = c - (inside - 1);
  scroll = std::max(0.0, std::min(scroll, whole - inside + 1));
}

// Puts the caret at the gap nearest to x, the earlier one on a tie, and drops any selection.
void Entry::Place(double x, Rect box) {
  int best = 0;
  double bestD = 0;
  for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
    double d = std::abs(Offset(i, box) - x);
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  caret = anchor = best;
}

void Entry::Paint(Canvas& cv, Rect box, bool withCaret) const {
  double m = box.y + box.h / 2;
  cv.Box(box, 4, kColorBody, refused ? kColorRefused : kColorAccent);
  const double left = box.x + kEntryPad, right = box.x + box.w - kEntryPad;
  if (anchor != caret && withCaret) {
    double a = std::max(Offset(std::min(anchor, caret), box), left);
    double b = std::min(Offset(std::max(anchor, caret), box), right);
    if (b > a) cv.Fill({a, m - 8, b - a, 16}, Mix(kColorBody, kColorAccent, 0.45));
  }
  cv.Text(Offset(0, box), m + 4.5, kTextSize, true, kAlignLeft, kColorText, ToUtf8(text),
          Rect{left, box.y, right - left, box.h});
  if (withCaret) cv.Fill({Offset(caret, box), m - 8, 1, 16}, kColorText);
}

// Maps a point in list units to a row, or to -1 in the top and bottom margins and outside. For
// example y = kListMargin + 2.5 * kListRow gives row 2.
int List::Row(double x, double y) const {
  if (x < 0 || x >= width || y < kListMargin || y >= height - kListMargin) return -1;
  return static_cast<int>((y - kListMargin) / kListRow);
}

// Panel: entry.

void Panel::Open(Widget& w) {
  if (!w.Field()) return;
  std::u32string text = ToUtf32(w.Data().Editable(Value(w)));
  int len = static_cast<int>(text.size());
  // Caret and anchor start at opposite ends, so typing replaces the whole text; the second copy
  // lets Apply see whether it was changed.
  entry_ = Entry{&w, text, len, 0, text};
  refusal_.reset();
  Invalidate();
  if (window_ != nullptr) window_->TakeFocus();
}

// Ends the entry and returns false only when changed text does not parse. The entry is taken out
// before Set runs, so nothing reached from there finds it open. Unchanged text sets nothing, which
// keeps the value from being replaced by the parse of its own display text.
bool Panel::Apply() {
  if (!entry_) return true;
  Entry e = std::move(*entry_);
  entry_.reset();
  Invalidate();
  if (e.text == e.before) return true;
  if (auto v = e.w->Data().Parse(ToUtf8(e.text), Value(*e.w))) {
    Set(*e.w, *v);
    return true;
  }
  // Not silently: the field keeps showing what was typed, framed as refused.
  e.caret = e.anchor = 0;
  e.scroll = 0;
  e.refused = true;
  refusal_ = Refused{std::move(e), now() + kRefusalFlash};
  return false;
}

void Panel::Finish() {
  if (!entry_) return;
  Apply();
  HandBack();
}

void Panel::HandBack() {
  if (window_ != nullptr && window_->ReturnFocus()) handedBack_ = true;
}

// Panel: keys.

bool Panel::Key(const native::Event& e) {
  using namespace native;
  // The order decides who gets a key: nobody while held_ is set, then the list, then the entry
  // except for Tab, and only then the focused widget.
  if (held_ != nullptr) return false;
  if (list_) return ListKey(e.key);
  bool tab = e.key == kKeyTab || e.key == kKeyBackTab;
  if (entry_ && !tab) return Typed(e);
  if (e.mods & (kModControl | kModAlt | kModMeta)) return false;
  if (tab) {
    // The attachment is noted before Apply, which can set a value; the focus moves on only if it
    // still holds afterwards.
    uint64_t n = attachment_;
    Apply();
    if (Attached(n)) NextFocus(e.key == kKeyBackTab || (e.mods & kModShift));
    return true;
  }
  if (focus_ == nullptr || !IsEnabled(*focus_)) return false;
  Widget& w = *focus_;
  int steps = w.Data().steps;
  // Shift makes continuous turns ten times finer. A page is 10 turns when continuous, else a tenth
  // of the steps but at least 1: 45 steps give 4, 5 give 1.
  double fine = ((e.mods & kModShift) && steps <= 0) ? 10 : 1;
  double page = steps <= 0 ? 10 : std::max(1, steps / 10);
  bool choosing = w.GetKind() == Kind::kSelector || w.GetKind() == Kind::kChoice;
  switch (e.key) {
    case kKeyRight:
    case kKeyUp:
      // Selectors and choices turn by +1 for Up and Left and by -1 for Right and Down; other
      // widgets take Right and Up as +1.
      if (choosing) return w.Turn(*this, (e.key == kKeyUp ? 1 : -1) / fine);
      return w.Turn(*this, 1 / fine);
    case kKeyLeft:
    case kKeyDown:
      if (choosing) return w.Turn(*this, (e.key == kKeyLeft ? 1 : -1) / fine);
      return w.Turn(*this, -1 / fine);
    case kKeyHome:
    case kKeyEnd:
      if (w.GetKind() == Kind::kToggle) return false;
      Set(w, e.key == kKeyHome ? 0 : 1);
      return true;
    case kKeyPageUp:
      return w.Turn(*this, page);
    case kKeyPageDown:
      return w.Turn(*this, -page);
    case kKeyEnter:
      w.Enter(*this);
      return true;
    case kKeySpace:
      return Space(w);
    default:
      // A space that comes as a character without kKeySpace is claimed under the same condition as
      // in Space, but activates nothing.
      if (e.rune == ' ' && tabbed_) return !w.Field().has_value();
      return false;
  }
}

bool Panel::Space(Widget& w) {
  if (!tabbed_ || w.Field()) return false;
  w.Enter(*this);
  return true;
}

void Panel::NextFocus(bool back) {
  int count = static_cast<int>(widgets_.size());
  if (count == 0) return;
  int i = -1;
  for (int k = 0; k < count; ++k) {
    if (widgets_[k].get() == focus_) i = k;
  }
  // With no focus, going back must start at 0 to reach the last widget: (0 - 1 + 4) % 4 = 3. Going
  // forward, -1 leads to 0.
  if (back && i < 0) i = 0;
  for (int k = 0; k < count; ++k) {
    i = (i + (back ? -1 : 1) + count) % count;
    if (IsEnabled(*widgets_[i])) {
      focus_ = widgets_[i].get();
      tabbed_ = true;
      Invalidate();
      return;
    }
  }
}

// Answers every key as used, even one that changes nothing. Enter and Escape empty entry_, so en
// must not be touched after them.
bool Panel::Typed(const native::Event& e) {
  using namespace native;
  Entry& en = *entry_;
  bool s = e.mods & kModShift;
  switch (e.key) {
    case kKeyLeft:
      en.MoveTo(en.caret - 1, s);
      break;
    case kKeyRight:
      en.MoveTo(en.caret + 1, s);
      break;
    case kKeyHome:
      en.MoveTo(0, s);
      break;
    case kKeyEnd:
      en.MoveTo(static_cast<int>(en.text.size()), s);
      break;
    case kKeyEnter: {
      // Apply empties entry_, so a copy is kept to reopen the entry after a refusal.
      Entry typed = en;
      const uint64_t n = attachment_;
      if (Apply()) {
        HandBack();
        break;
      }
      if (!Attached(n)) return true;
      // A refused value stays open to be corrected, all of it marked.
      refusal_.reset();
      entry_ = std::move(typed);
      entry_->SelectAll();
      entry_->refused = true;
      break;
    }
    case kKeyEscape:
      entry_.reset();
      HandBack();
      break;
    case kKeyBackspace:
      en.Erase(-1);
      break;
    case kKeyDelete:
      en.Erase(+1);
      break;
    default: {
      uint32_t letter = Shortcut(e);
      if (letter != 0 && ClipboardKey(letter)) break;
      bool control = e.mods & kModControl, alt = e.mods & kModAlt, meta = e.mods & kModMeta;
      // Control with Alt still types, as AltGr is commonly reported that way; control alone does
      // not.
      if (e.rune != 0 && (!control || alt) && !meta) {
        char32_t r = static_cast<char32_t>(e.rune);
        en.Insert(std::u32string_view(&r, 1));
      }
    }
  }
  Invalidate();
  return true;
}

// Serves both Typed and KeyEquivalent. Copy and cut without a selection leave the clipboard as it
// is but still count as used.
bool Panel::ClipboardKey(uint32_t letter) {
  if (!entry_) return false;
  Entry& en = *entry_;
  switch (letter) {
    case 'a':
      en.SelectAll();
      break;
    case 'c':
    case 'x':
      if (en.anchor != en.caret) {
        if (window_ != nullptr) window_->SetClipboardText(en.Selected());
        if (letter == 'x') en.Insert(U"");
      }
      break;
    case 'v':
      if (window_ != nullptr) window_->RequestClipboardText();
      break;
    default:
      return false;
  }
  Invalidate();
  return true;
}

bool Panel::KeyEquivalent(const native::Event& e) {
  if (!entry_ || held_ != nullptr || list_) return false;
  // Meta must be the only modifier apart from caps lock, whose capitals are folded below.
  if ((e.mods & ~native::kModCapsLock) != native::kModMeta) return false;
  uint32_t r = static_cast<uint32_t>(e.rune);
  if (r >= 'A' && r <= 'Z') r += 32;
  return ClipboardKey(r);
}

// Panel: list.

void Panel::OpenList(Widget& s) {
  CloseList();
  // The press that dismissed this widget's list may also land on its box; within kReopenDelay it
  // does not open the list again.
  if (closed_.w == &s && now() - closed_.at < kReopenDelay) return;
  const auto& names = *s.Choices();
  Rect box = s.Box();
  List l{&s, box.w, kListRow * static_cast<double>(names.size()) + 2 * kListMargin,
         s.Data().Index(Value(s)), -1};
  // The 36 leaves 12 units to the right of the text, which PaintList starts at 24.
  for (const auto& n : names)
    l.width = std::max(l.width, 36 + Canvas::TextWidth(kTextSize, true, n));
  // Set before the window is asked, because Editor::InvalidateList needs it for the first paint;
  // undone when no popup opens.
  list_ = l;
  if (window_ == nullptr || !window_->OpenList(box.x, box.y + box.h + 2, l.width, l.height)) {
    list_.reset();
  }
}

void Panel::CloseList() {
  if (!list_) return;
  // Emptied first, so an event raised by closing the window finds no list and does nothing.
  list_.reset();
  if (window_ != nullptr) window_->CloseList();
  Invalidate();
}

void Panel::DismissList() {
  if (!list_) return;
  // The time is noted here and not in CloseList, so the list can reopen at once after Escape or a
  // choice.
  closed_ = {list_->of, now()};
  CloseList();
}

void Panel::Choose(int i) {
  // CloseList empties list_, so a copy carries the widget. The list is already closed when Set
  // runs, and -1 closes it without setting.
  std::optional<List> l = list_;
  CloseList();
  if (!l || i < 0) return;
  if (i < static_cast<int>(l->of->Choices()->size())) Set(*l->of, l->of->Data().At(i));
}

bool Panel::ListKey(native::Key k) {
  using namespace native;
  List& l = *list_;
  int last = static_cast<int>(l.of->Choices()->size()) - 1;
  switch (k) {
    case kKeyUp:
      l.hover = std::max(l.hover - 1, 0);
      break;
    case kKeyDown:
      l.hover = std::min(l.hover + 1, last);
      break;
    case kKeyHome:
      l.hover = 0;
      break;
    case kKeyEnd:
      l.hover = last;
      break;
    case kKeyEnter:
    case kKeySpace:
      Choose(l.hover);
      return true;
    case kKeyEscape:
      CloseList();
      return true;
    default:
      return false;
  }
  if (window_ != nullptr) window_->InvalidateList();
  return true;
}

bool Panel::ListEvent(const native::Event& e) {
  using native::EventKind;
  if (!list_) return false;
  List& l = *list_;
  int r = l.Row(e.x, e.y);
  switch (e.kind) {
    case EventKind::kExpose:
    case EventKind::kBackingChanged:
      if (window_ != nullptr) window_->InvalidateList();
      return true;
    case EventKind::kPointerDown:
      if (e.x < 0 || e.x >= l.width || e.y < 0 || e.y >= l.height) {
        DismissList();
      } else if (e.button == native::kButtonLeft) {
        l.down = r;
      }
      return true;
    case EventKind::kPointerUp:
      if (e.button == native::kButtonLeft) {
        // A choice needs press and release on the same row. As down starts at -1, a release
        // without a press in the list chooses nothing.
        if (r < 0 || r != l.down) {
          l.down = -1;
        } else {
          Choose(r);
        }
      }
      return true;
    case EventKind::kPointerMove:
      // Leaving the rows keeps the last highlight, and moving within a row repaints nothing.
      if (r >= 0 && r != l.hover) {
        l.hover = r;
        if (window_ != nullptr) window_->InvalidateList();
      }
      return true;
    case EventKind::kKeyDown:
      return ListKey(e.key);
    case EventKind::kCaptureLost:
    case EventKind::kDestroyed:
      CloseList();
      return true;
    default:
      return false;
  }
}

void Panel::PaintList(image::RGBA& img, double scale) {
  if (!list_) return;
  const List& l = *list_;
  popup_.Target(img, scale);
  // The border is what the inset fill leaves of this colour, one unit on each side.
  popup_.Clear(kColorBorder);
  popup_.Fill({1, 1, l.width - 2, l.height - 2}, kColorBackground);
  int chosen = l.of->Data().Index(Value(*l.of));
  const auto& names = *l.of->Choices();
  for (size_t i = 0; i < names.size(); ++i) {
    double y = kListRow * static_cast<double>(i) + kListMargin;
    int n = static_cast<int>(i);
    if (n == l.hover) popup_.Round({4, y, l.width - 8, kListRow}, 3, kColorBody);
    if (n == chosen) popup_.Disc(14, y + 12, 2.5, kColorAccent);
    popup_.Text(24, y + 16.5, kTextSize, n == chosen, kAlignLeft,
                n == chosen ? kColorAccent : kColorText, names[i]);
  }
}

}  // namespace velkin::panelkit
