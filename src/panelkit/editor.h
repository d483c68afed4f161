// The editor adapter: makes a panel a complete plug-in editor. One object is
// both the editor kit's content and the panel's window; it forwards events,
// ticks and paints, turns keys the host passes through the view into native
// key events, and owns the popup window of an open choice list.
//
// [main thread] Everything here runs on the host's user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/editor/editor.h"
#include "panelkit/panel.h"
#include "ui/editorkit/editorkit.h"
#include "ui/native/native.h"

namespace velkin::panelkit {

// Marks a key event that carries no raw key.
inline constexpr uint32_t kNoRawKey = 0xFFFF;

// The native key of a host virtual key code; kKeyNone for codes without one.
native::Key HostKeyOf(int16_t code);
// The key-down event of a key the host forwarded.
native::Event HostEvent(framework::EditorKey key);

class Editor final : public editorkit::Content,
                     public editorkit::Attacher,
                     public editorkit::Ticker,
                     public editorkit::HostKeys,
                     public Window {
 public:
  explicit Editor(std::unique_ptr<Panel> panel) : panel_(std::move(panel)) {}
  ~Editor() override;

  Panel& GetPanel() { return *panel_; }
  native::Window* Popup() const { return popup_.get(); }
  bool NativeKeys() const { return nativeKeys_; }

  // Content.
  bool Event(editorkit::Kit& kit, const native::Event& e) override;
  framework::EditorSize LogicalSize() override;
  void Paint(editorkit::Frame& frame) override;
  void Attached(editorkit::Kit& kit) override;
  void Detached(editorkit::Kit& kit) override;
  void Tick(editorkit::Kit& kit) override;
  bool HostKey(editorkit::Kit& kit, framework::EditorKey key, bool down) override;

  // Window.
  bool Capture() override;
  void ReleaseCapture() override;
  void Focus() override;
  void TakeFocus() override;
  bool ReturnFocus() override;
  void Invalidate() override;
  bool OpenList(double x, double y, double width, double height) override;
  void InvalidateList() override;
  void CloseList() override;
  void SetClipboardText(std::string_view text) override;
  void RequestClipboardText() override;

  // Window pixels per logical unit.
  double Scale() const;
  // The kit of the attached view, or null; for measurements and tests.
  editorkit::Kit* AttachedKit() const { return kit_; }

 private:
  native::Window* Win() const;

  std::unique_ptr<Panel> panel_;
  editorkit::Kit* kit_ = nullptr;
  std::unique_ptr<native::Window> popup_;
  image::RGBA frame_;
  bool nativeKeys_ = false;
  // Host keys whose press the panel used: their release is answered as used
  // too, so the host never sees half of a key it did not get.
  std::vector<std::pair<int16_t, uint16_t>> usedKeys_;
};

// The editor of a panel built from layout over source; none (with the reason
// on standard error) when the panel cannot be built.
std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx, Source source,
                                                 Layout layout);
// As NewEditor, also handing back the adapter for inspection.
std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx, Source source,
                                                 Layout layout, std::shared_ptr<Editor>* adapter);

}  // namespace velkin::panelkit
