// An instance with an editor, created through the factory's call-ins as a
// host creates one, and the host side of its plug-view: a parent window in a
// private Xvfb, a plug frame with a run loop the test drives, and a
// component handler that records the edits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/component.h"
#include "bridge/factory.h"
#include "fake_host.h"
#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/editor/editor.h"
#include "framework/param/param.h"
#include "hostobjects/handler.h"
#include "hostobjects/runloop.h"
#include "instance/editor.h"
#include "instance/factory.h"
#include "product/product.h"
#include "support/expect_ok.h"
#include "support/xvfb.h"
#include "test_content.h"
#include "ui/editorkit/editorkit.h"
#include "x_host.h"

namespace velkin::instance::testing {

using editorkit::testing::TestContent;

// How the class's editors are made, and the contents they were made with.
struct EditorScript {
  bool offerEditor = true;
  bool noView = false;          // CreateEditor gives none
  bool withdrawEditor = false;  // implements the editor but Offers() withdraws it
  editorkit::Options options;
  framework::EditorSize logical{400, 300};
  std::vector<std::shared_ptr<TestContent>> contents;
  std::vector<framework::EditorContext> contexts;  // a copy of each editor's context
  bool programs = false;                           // three factory programs on parameter 100
  std::vector<int32_t> applied;                    // programs applied, in order
};

// A content that edits parameter 1 like a horizontal slider across its
// width: press begins, motion sets x / width, release ends.
class SliderContent : public TestContent {
 public:
  using TestContent::TestContent;
  void Attached(editorkit::Kit& kit) override {
    kit.Track(&drag);
    TestContent::Attached(kit);
  }
  bool Event(editorkit::Kit& kit, const native::Event& e) override {
    switch (e.kind) {
      case native::EventKind::kPointerDown:
        if (!drag.Begin(1, e.x, e.y)) kit.Capture();
        break;
      case native::EventKind::kPointerMove:
        drag.Set(e.x / logical.width);
        break;
      case native::EventKind::kPointerUp:
        drag.End();
        kit.ReleaseCapture();
        break;
      default:
        break;
    }
    return TestContent::Event(kit, e);
  }
  editorkit::ParamDrag drag;
};

// Two parameters and nothing else.
class PlainProcessor : public framework::Processor {
 public:
  PlainProcessor() : buses_(bus::NewEffectStereo()) {
    EXPECT_OK(params_.Add({param::New(1, "Position").Build(), param::New(2, "Other").Build()}));
  }
  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return {}; }
  Error SetActive(bool) override { return {}; }
  void ProcessAudio(process::Context&) override {}

 private:
  bus::Configuration buses_;
  param::Registry params_;
};

class EditorProcessor : public PlainProcessor, public framework::EditorProvider {
 public:
  explicit EditorProcessor(std::shared_ptr<EditorScript> s) : s_(std::move(s)) {}
  framework::Capabilities Offers() override {
    framework::Capabilities c = framework::Processor::Offers();
    if (s_->withdrawEditor) c.editor = nullptr;
    return c;
  }
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext ctx) override {
    if (s_->noView) return nullptr;
    auto content = std::make_shared<SliderContent>(s_->logical);
    content->drag.params = ctx.Parameters();
    s_->contents.push_back(content);
    s_->contexts.push_back(ctx);
    editorkit::Options o = s_->options;
    if (o.input == 0) o.input = native::kInputKeyboard;
    return editorkit::New(std::move(ctx), content, o);
  }

 private:
  std::shared_ptr<EditorScript> s_;
};

// The same with a factory program list.
class ProgramEditorProcessor : public EditorProcessor, public framework::FactoryProgramProvider {
 public:
  explicit ProgramEditorProcessor(std::shared_ptr<EditorScript> s)
      : EditorProcessor(s), script_(std::move(s)) {}
  framework::FactoryProgramList FactoryPrograms() override {
    framework::FactoryProgramList l;
    l.id = 1;
    l.name = "Factory";
    l.parameterId = 100;
    l.names = {"One", "Two", "Three"};
    return l;
  }
  void ApplyFactoryProgram(int32_t index) override { script_->applied.push_back(index); }

 private:
  std::shared_ptr<EditorScript> script_;
};

class EditorPlugin : public framework::Plugin {
 public:
  EditorPlugin(std::string id, std::shared_ptr<EditorScript> s)
      : id_(std::move(id)), s_(std::move(s)) {}
  framework::Info GetInfo() const override {
    framework::Info info;
    info.id = id_;
    info.name = id_;
    return info;
  }
  std::unique_ptr<framework::Processor> CreateProcessor() const override {
    if (!s_->offerEditor) return std::make_unique<PlainProcessor>();
    if (s_->programs) return std::make_unique<ProgramEditorProcessor>(s_);
    return std::make_unique<EditorProcessor>(s_);
  }

 private:
  std::string id_;
  std::shared_ptr<EditorScript> s_;
};

}  // namespace velkin::instance::testing
