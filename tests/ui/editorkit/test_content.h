// A test content for editor views: a solid colour of a given logical size,
// with every call it receives recorded, and hooks a test can set to act from
// inside those calls (remove the view, start a drag).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/editorkit/editorkit.h"

namespace velkin::editorkit::testing {

class TestContent : public Content, public Attacher, public Ticker, public HostKeys {
 public:
  explicit TestContent(EditorSize logical = {400, 300}, image::Color color = {200, 40, 10, 255})
      : logical(logical), color(color) {}

  bool Event(Kit& kit, const native::Event& e) override {
    events.push_back(e);
    calls.push_back("event");
    if (onEvent) return onEvent(kit, e);
    return true;
  }
  EditorSize LogicalSize() override { return logical; }
  void Paint(Frame& frame) override {
    paints++;
    lastFrame = {frame.rgba.rect.Dx(), frame.rgba.rect.Dy()};
    lastScale = frame.scaleX;
    for (int y = 0; y < frame.rgba.rect.Dy(); ++y) {
      for (int x = 0; x < frame.rgba.rect.Dx(); ++x) frame.rgba.Set(x, y, color);
    }
  }
  void Attached(Kit& kit) override {
    calls.push_back("attached");
    if (onAttached) onAttached(kit);
  }
  void Detached(Kit& kit) override {
    calls.push_back("detached");
    if (onDetached) onDetached(kit);
  }
  void Tick(Kit& kit) override {
    ticks++;
    if (onTick) onTick(kit);
  }
  bool HostKey(Kit&, EditorKey key, bool down) override {
    keys.push_back({key, down});
    return key.character != 0;
  }

  int Count(native::EventKind k) const {
    int n = 0;
    for (const native::Event& e : events) n += e.kind == k;
    return n;
  }

  EditorSize logical;
  image::Color color;
  std::vector<native::Event> events;
  std::vector<std::string> calls;  // "event", "attached", "detached", and what the test adds
  std::vector<std::pair<EditorKey, bool>> keys;
  int paints = 0;
  int ticks = 0;
  EditorSize lastFrame;
  double lastScale = 0;
  std::function<bool(Kit&, const native::Event&)> onEvent;
  std::function<void(Kit&)> onAttached;
  std::function<void(Kit&)> onTick;
  std::function<void(Kit&)> onDetached;
};

// A content with none of the optional contracts.
class PlainContent : public Content {
 public:
  bool Event(Kit&, const native::Event&) override {
    events++;
    return false;
  }
  EditorSize LogicalSize() override { return {120, 80}; }
  void Paint(Frame&) override { paints++; }
  int events = 0;
  int paints = 0;
};

}  // namespace velkin::editorkit::testing
