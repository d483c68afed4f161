// A module with one class whose editor paints a known picture, so that the
// tool's editor pictures can be checked pixel by pixel: at logical (x, y) of
// a 200 x 100 editor, a colour made from x / 50 and y / 50 (eight cells).
#include <memory>
#include <stdexcept>

#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/editor/editor.h"
#include "framework/param/param.h"
#include "product/product.h"
#include "ui/editorkit/editorkit.h"

namespace {

using namespace velkin;

// Holds no state and handles no events, so the picture depends on nothing but the frame's size and
// scale.
class CellsContent : public editorkit::Content {
 public:
  bool Event(editorkit::Kit&, const native::Event&) override { return false; }
  framework::EditorSize LogicalSize() override { return {200, 100}; }
  void Paint(editorkit::Frame& frame) override {
    for (int y = 0; y < frame.rgba.rect.Dy(); ++y) {
      for (int x = 0; x < frame.rgba.rect.Dx(); ++x) {
        // Dividing by the scale turns a device pixel into a logical one before the cell is chosen.
        // At scale 2, x = 150 is logical 75 and falls in column 1, whose red is 40 + 60 = 100.
        // Over 200 x 100, cx runs from 0 to 3 and cy from 0 to 1, so each channel stays within a
        // byte: red peaks at 40 + 180 = 220.
        const int cx = int(x / frame.scaleX) / 50, cy = int(y / frame.scaleY) / 50;
        frame.rgba.Set(x, y,
                       image::Color{uint8_t(40 + 60 * cx), uint8_t(200 - 120 * cy),
                                    uint8_t(30 * (cx + cy)), 255});
      }
    }
  }
};

class CellsProcessor : public framework::Processor, public framework::EditorProvider {
 public:
  CellsProcessor() : buses_(bus::NewEffectStereo()) {
    // A constructor cannot return an Error, so a refused parameter becomes an exception.
    if (Error err = params_.Add({param::New(0, "Level").Build()}))
      throw std::logic_error(err.Message());
  }
  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return {}; }
  Error SetActive(bool) override { return {}; }
  // Leaves the context untouched, since the module exists for its editor.
  void ProcessAudio(process::Context&) override {}
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext ctx) override {
    editorkit::Options o;
    o.input = native::kInputKeyboard;
    o.scalable = true;
    o.minScale = 0.5;
    o.maxScale = 4;
    // Each editor gets its own content object.
    return editorkit::New(std::move(ctx), std::make_shared<CellsContent>(), o);
  }

 private:
  bus::Configuration buses_;
  param::Registry params_;
};

class CellsPlugin : public framework::Plugin {
 public:
  framework::Info GetInfo() const override {
    framework::Info info;
    info.id = "org.tallowmere.test.cells";
    info.name = "Cells";
    info.category = "Fx";
    return info;
  }
  std::unique_ptr<framework::Processor> CreateProcessor() const override {
    return std::make_unique<CellsProcessor>();
  }
};

// Registration is a side effect of initialising this constant, so it happens while the module
// loads, before its classes are asked for. The comma expression yields true only to give the
// constant a value, and maybe_unused silences the warning about a variable that is not read.
[[maybe_unused]] const bool registered =
    (product::MustRegister(
         {"Cells", product::DefaultFactoryInfo(), {std::make_shared<CellsPlugin>()}}),
     true);

}  // namespace
