/*
 * Connects a panel and the editor kit in both directions. Kit events, ticks and paints go down to
 * the panel; the panel's requests for capture, focus, clipboard and a list popup come back through
 * Win(), which is null while detached. Keys may arrive as native events or through HostKey:
 * nativeKeys_ decides whether host presses act, and usedKeys_ pairs releases with presses. An open
 * list has its own window, whose events return through a handler in panel units.
 */
#include "panelkit/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <string>

namespace velkin::panelkit {

namespace {

// One line on standard error with a date-and-time prefix.
void Log(const std::string& text) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
}

// Codes 24 to 33 and 128 to 137 give the digits (24 + 24 = 48, '0'; 137 - 80 = 57, '9') and 145 to
// 170 the letters 'a' to 'z'. The host's own character wins over the derived one, but a nonzero
// code not listed here gives 0 whatever character came with it.
uint16_t HostCharacter(framework::EditorKey key) {
  int c = key.code;
  uint16_t derived = 0;
  if (c == 0) return key.character;
  if (c >= 24 && c <= 33) {
    derived = static_cast<uint16_t>(c + 24);
  } else if (c == 35) {
    derived = '+';
  } else if (c == 37) {
    derived = '-';
  } else if (c == 38) {
    derived = '.';
  } else if (c >= 128 && c <= 137) {
    derived = static_cast<uint16_t>(c - 80);
  } else if (c >= 145 && c <= 170) {
    derived = static_cast<uint16_t>(c - 48);
  } else {
    return 0;
  }
  return key.character != 0 ? key.character : derived;
}

// Folds a letter to lower case and turns a control character back into its letter: 3 + 96 = 99,
// 'c'. Anything else becomes kNoRawKey.
uint32_t RawLetter(uint16_t character) {
  uint32_t c = static_cast<uint32_t>(std::towlower(character));
  if (c >= 1 && c <= 26) c += 96;
  return c >= 'a' && c <= 'z' ? c : kNoRawKey;
}

}  // namespace

native::Key HostKeyOf(int16_t code) {
  using namespace native;
  switch (code) {
    case 1:
      return kKeyBackspace;
    case 2:
      return kKeyTab;
    case 4:
      return kKeyEnter;
    case 6:
      return kKeyEscape;
    case 7:
      return kKeySpace;
    case 9:
      return kKeyEnd;
    case 10:
      return kKeyHome;
    case 11:
      return kKeyLeft;
    case 12:
      return kKeyUp;
    case 13:
      return kKeyRight;
    case 14:
      return kKeyDown;
    case 15:
      return kKeyPageUp;
    case 16:
      return kKeyPageDown;
    case 19:
      return kKeyEnter;
    case 22:
      return kKeyDelete;
    default:
      return kKeyNone;
  }
}

native::Event HostEvent(framework::EditorKey key) {
  native::Event e;
  e.kind = native::EventKind::kKeyDown;
  e.key = HostKeyOf(key.code);
  e.rawKey = kNoRawKey;
  if (key.modifiers & 1) e.mods |= native::kModShift;
  if (key.modifiers & 2) e.mods |= native::kModAlt;
  if (key.modifiers & 4) e.mods |= native::kModControl;
  if (key.modifiers & 8) e.mods |= native::kModControl;
  uint16_t character = HostCharacter(key);
  // HostCharacter gives 0 for code 7, so the space is set here, whatever the modifiers.
  if (key.code == 7) {
    e.rune = 32;
  } else if (character >= 32 && e.mods < 2) {
    e.rune = character;
  } else if (character != 0 && (key.modifiers & 4)) {
    e.rawKey = RawLetter(character);
  }
  return e;
}

Editor::~Editor() {
  if (popup_ && !popup_->Closed()) popup_->Close();
}

native::Window* Editor::Win() const {
  return kit_ != nullptr ? kit_->Window() : nullptr;
}

// A key-down seen here shows that the window gets keys itself, so HostKey refuses presses until
// the focus leaves; otherwise one key could act twice. A key equivalent sets the flag only when
// the panel used it.
bool Editor::Event(editorkit::Kit&, const native::Event& e) {
  switch (e.kind) {
    case native::EventKind::kKeyDown:
      nativeKeys_ = true;
      break;
    case native::EventKind::kFocusOut:
      nativeKeys_ = false;
      break;
    case native::EventKind::kKeyEquivalent: {
      bool used = panel_->Event(e);
      nativeKeys_ = nativeKeys_ || used;
      return used;
    }
    default:
      break;
  }
  return panel_->Event(e);
}

framework::EditorSize Editor::LogicalSize() {
  return {panel_->GetLayout().width, panel_->GetLayout().height};
}

void Editor::Paint(editorkit::Frame& frame) {
  // The smaller scale fits the panel on both axes: with 2 and 1.5 it is painted at 1.5.
  const double scale = std::min(frame.scaleX, frame.scaleY);
  if (frame.retained) {
    frame.partial = panel_->PaintChanged(frame.rgba, scale, frame.damage);
    return;
  }
  panel_->Paint(frame.rgba, scale);
}

void Editor::Attached(editorkit::Kit& kit) {
  kit_ = &kit;
  nativeKeys_ = false;
  usedKeys_.clear();
  kit.Track(&panel_->Drag());
  panel_->Attach(this);
}

void Editor::Detached(editorkit::Kit&) {
  // kit_ is cleared last, so window calls made while the panel detaches still find the window.
  panel_->Detach();
  CloseList();
  kit_ = nullptr;
}

void Editor::Tick(editorkit::Kit&) {
  panel_->Tick();
}

bool Editor::HostKey(editorkit::Kit&, framework::EditorKey key, bool down) {
  const std::pair<int16_t, uint16_t> which{key.code, key.character};
  if (!down) {
    // A release answers as its press did; keys the panel never used go
    // back to the host whole.
    const auto it = std::find(usedKeys_.begin(), usedKeys_.end(), which);
    if (it == usedKeys_.end()) return false;
    usedKeys_.erase(it);
    return true;
  }
  // Checked after the release branch, so a key pressed through the host still gets its release
  // answered once native keys have started.
  if (nativeKeys_) return false;
  const bool used = panel_->Event(HostEvent(key));
  if (used && std::find(usedKeys_.begin(), usedKeys_.end(), which) == usedKeys_.end()) {
    usedKeys_.push_back(which);
  }
  return used;
}

bool Editor::Capture() {
  native::Window* w = Win();
  return w != nullptr && !w->Closed() && w->Capture();
}

void Editor::ReleaseCapture() {
  if (native::Window* w = Win(); w != nullptr && !w->Closed()) w->ReleaseCapture();
}

void Editor::Focus() {
  if (native::Window* w = Win(); w != nullptr && !w->Closed()) w->RequestFocus();
}

void Editor::TakeFocus() {
  if (native::Window* w = Win(); w != nullptr && !w->Closed()) w->TakeFocus();
}

bool Editor::ReturnFocus() {
  native::Window* w = Win();
  return w != nullptr && !w->Closed() && w->ReturnFocus();
}

void Editor::RequestClipboardText() {
  if (native::Window* w = Win(); w != nullptr && !w->Closed()) w->RequestClipboardText();
}

void Editor::Invalidate() {
  if (kit_ != nullptr) kit_->Invalidate();
}

void Editor::SetClipboardText(std::string_view text) {
  native::Window* w = Win();
  if (w == nullptr) return;
  Error err = w->Closed() ? native::ErrClosed : w->SetClipboardText(text);
  if (err) Log("panelkit: copy: " + err.Message());
}

// Window width over layout width: 900 pixels for 600 units give 1.5. Without a window it is 1, and
// a layout width of 0 or less counts as 1 to avoid dividing by zero.
double Editor::Scale() const {
  native::Window* w = Win();
  if (w == nullptr) return 1;
  double width = panel_->GetLayout().width;
  if (width <= 0) width = 1;
  return w->Size().width / width;
}

bool Editor::OpenList(double x, double y, double width, double height) {
  CloseList();
  native::Window* w = Win();
  if (w == nullptr) return false;
  double s = Scale();
  native::PopupOptions o;
  // The position is rounded but the size is rounded up, so no edge is cut off: 101 units at 1.5
  // are 151.5, thus 152 pixels.
  o.at = {static_cast<int>(std::round(x * s)), static_cast<int>(std::round(y * s))};
  o.atPointer = false;
  o.size = {static_cast<int32_t>(std::ceil(width * s)),
            static_cast<int32_t>(std::ceil(height * s))};
  o.title = panel_->GetLayout().title;
  o.handler = [this, s](native::Window& from, const native::Event& e) {
    // popup_ is set only after OpenPopup returns and is emptied before CloseList closes the
    // window, so events sent during either are ignored here.
    if (&from != popup_.get()) return false;
    native::Event scaled = e;
    scaled.x = e.x / s;
    scaled.y = e.y / s;
    return panel_->ListEvent(scaled);
  };
  auto popup = w->OpenPopup(std::move(o));
  if (!popup) {
    Log("panelkit: open a list: " + popup.error().Message());
    return false;
  }
  popup_ = std::move(*popup);
  InvalidateList();
  return true;
}

void Editor::InvalidateList() {
  // Needs the panel's list as well as the popup, so Panel::OpenList must set its list before it
  // asks for the window.
  if (!popup_ || panel_->OpenedList() == nullptr) return;
  image::Point px = popup_->BackingSize();
  if (px.x <= 0 || px.y <= 0) return;
  if (frame_.rect.Dx() != px.x || frame_.rect.Dy() != px.y) {
    frame_ = image::RGBA::New(image::Rect(0, 0, px.x, px.y));
  }
  panel_->PaintList(frame_, px.x / panel_->OpenedList()->width);
  if (!popup_->Closed()) (void)popup_->Present(frame_);
}

void Editor::CloseList() {
  // Emptying popup_ before Close makes a nested call do nothing.
  std::unique_ptr<native::Window> p = std::move(popup_);
  if (p && !p->Closed()) p->Close();
}

std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx, Source source,
                                                 Layout layout, std::shared_ptr<Editor>* adapter) {
  // Title and skin are copied first because layout is moved into the panel.
  std::string title = layout.title;
  std::shared_ptr<Skin> skin = layout.skin;
  auto panel = Panel::New(ctx.Parameters(), std::move(source), std::move(layout));
  if (!panel) {
    Log(panel.error().Message());
    return nullptr;
  }
  auto editor = std::make_shared<Editor>(std::move(*panel));
  if (adapter != nullptr) *adapter = editor;
  editorkit::Options o;
  o.title = title;
  o.input = native::kInputKeyboard | native::kInputKeyEquivalents;
  o.scalable = true;
  o.backingResolution = true;
  o.surround = skin ? skin->Surround() : kColorBackground;
  return editorkit::New(std::move(ctx), std::move(editor), std::move(o));
}

std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx, Source source,
                                                 Layout layout) {
  return NewEditor(std::move(ctx), std::move(source), std::move(layout), nullptr);
}

}  // namespace velkin::panelkit
