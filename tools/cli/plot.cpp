#include "cli/plot.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "base/format.h"
#include "cli/chart.h"
#include "cli/instance.h"
#include "cli/picture.h"
#include "cli/session.h"
#include "cli/spectrogram.h"
#include "panelkit/canvas.h"
#include "panelkit/theme.h"

namespace velkin::tool {

namespace {

using panelkit::Color;

// The measurement: the sweep held, silence to let anything the hold moved
// settle, then an impulse small enough to stay clear of any clipper, and
// three seconds of response at 44.1 kHz.
constexpr int32_t kBlock = 4096;
constexpr int64_t kSettle = kPlotSettleFrames;
constexpr double kImpulse = 1.0 / 1024;
constexpr int64_t kResponseFrames = 1 << 17;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The parameter that sets how fast the sweep runs: one called Rate, or else
// the first whose name speaks of rate or speed.
std::optional<ParamInfo> SweepRate(const Instance& inst) {
  auto params = inst.Parameters();
  for (const ParamInfo& p : params) {
    if (Lower(p.title) == "rate") return p;
  }
  for (const ParamInfo& p : params) {
    std::string t = Lower(p.title);
    if (t.find("rate") != std::string::npos || t.find("speed") != std::string::npos) return p;
  }
  return std::nullopt;
}

// The number a value text starts with ("0.25 Hz" -> 0.25), or nothing.
std::optional<double> LeadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The settings for the chart's subtitle: as the plug-in shows them, or, for
// the project's own classes, as the engine hears them (a 2008 instance at
// rest shows Depth 0 % but plays 100 %).
std::string SettingsText(const Instance& inst, const std::optional<ResponseModel>& model) {
  constexpr int32_t kHiddenFlags = Steinberg_Vst_ParameterInfo_ParameterFlags_kIsHidden |
                                   Steinberg_Vst_ParameterInfo_ParameterFlags_kIsReadOnly |
                                   Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange |
                                   Steinberg_Vst_ParameterInfo_ParameterFlags_kIsBypass;
  std::string out;
  for (const ParamInfo& p : inst.Parameters()) {
    if (p.flags & kHiddenFlags) continue;
    std::string value = model && p.id < model->Heard().size()
                            ? ResponseModel::Text(model->Heard()[p.id])
                            : inst.ValueText(p.id, inst.Normalized(p.id));
    if (!p.units.empty() && !value.ends_with(p.units)) value += " " + p.units;
    out += (out.empty() ? "" : ", ") + p.title + " " + value;
  }
  return out;
}

// The left output after an impulse on every input, with the sweep held
// after heldAt frames (hold: the Rate parameter, if any).
Result<std::vector<float>> ImpulseResponse(Instance& inst, double rate,
                                           const std::optional<ParamInfo>& hold, int64_t heldAt) {
  if (inst.OutputChannels() < 1) {
    return std::unexpected(Errorf("%s has no audio output", inst.Name()));
  }
  if (Error err = inst.Start(rate, kBlock))
    return std::unexpected(Errorf("%s: %v", inst.Name(), err));
  const int64_t impulseAt = heldAt + kSettle;
  const int64_t total = impulseAt + kResponseFrames;
  std::vector<float> h(size_t(kResponseFrames), 0.0f);
  for (int64_t pos = 0; pos < total;) {
    const int32_t n = int32_t(std::min<int64_t>(kBlock, total - pos));
    for (int32_t ch = 0; ch < inst.InputChannels(); ch++) {
      float* in = inst.Input(ch);
      std::fill_n(in, n, 0.0f);
      if (impulseAt >= pos && impulseAt < pos + n) in[impulseAt - pos] = float(kImpulse);
    }
    inst.Changes().Clear();
    if (hold && heldAt >= pos && heldAt < pos + n) {
      inst.Changes().Add(hold->id, int32_t(heldAt - pos), 0.0);
    }
    if (Error err = inst.Process(n)) return std::unexpected(Errorf("%s: %v", inst.Name(), err));
    const float* out = inst.Output(0);
    for (int32_t i = 0; i < n; i++) {
      const int64_t at = pos + i - impulseAt;
      if (at >= 0) h[size_t(at)] = out[i];
    }
    pos += n;
  }
  inst.Stop();
  return h;
}

// Whether an impulse response has died away: its last eighth holds less
// than a millionth (-60 dB) of its energy. One that has not (a feedback loop
// at the edge of stability) is cut off, and its spectrum shows the cut as
// ripple rather than the response.
bool Settled(std::span<const float> h) {
  double total = 0, tail = 0;
  for (size_t i = 0; i < h.size(); i++) {
    const double e = double(h[i]) * double(h[i]);
    total += e;
    if (i >= h.size() - h.size() / 8) tail += e;
  }
  return tail <= total * 1e-6;
}

double DbOf(double magnitude) {
  return magnitude > 1e-9 ? 20 * std::log10(magnitude) : -180.0;
}

// ---- drawing ----------------------------------------------------------------

Color CurveColor(size_t k, size_t count) {
  if (count == 1) return panelkit::kColorAccent;
  return Magma(0.42 + 0.56 * double(k) / double(count - 1));
}

// The model is a thin dark line drawn inside the measured curves, so that
// where the two agree it reads as the measured curve's centre.
constexpr double kMeasuredWidth = 3, kModelWidth = 1;
constexpr Color kModelInk = panelkit::Rgb(0x101012);

struct LegendItem {
  std::string label;
  Color ink;
  bool model;  // drawn as the model: a dark centre line on a neutral band
};

std::vector<LegendItem> LegendItems(const ResponsePlot& plot) {
  std::vector<LegendItem> items;
  bool haveModel = false;
  for (size_t k = 0; k < plot.curves.size(); k++) {
    items.push_back({plot.curves[k].label, CurveColor(k, plot.curves.size()), false});
    haveModel |= !plot.curves[k].model.empty();
  }
  if (haveModel) {
    items.push_back({"response model (dark centre line)", panelkit::kColorLabel, true});
  }
  return items;
}

constexpr double kSwatch = 24, kItemGap = 26, kLegendRow = 20;

// The legend's items in rows that fit the plot's width.
std::vector<std::vector<LegendItem>> LegendRows(const ResponsePlot& plot, double width) {
  std::vector<std::vector<LegendItem>> rows(1);
  double used = 0;
  for (const LegendItem& item : LegendItems(plot)) {
    const double w =
        kSwatch + 6 + panelkit::Canvas::TextWidth(chart::kLabelSize, false, item.label);
    if (!rows.back().empty() && used + kItemGap + w > width) {
      rows.emplace_back();
      used = 0;
    }
    used += (rows.back().empty() ? 0 : kItemGap) + w;
    rows.back().push_back(item);
  }
  return rows;
}

void DrawLegend(panelkit::Canvas& c, const PlotLayout& l, const ResponsePlot& plot) {
  using namespace panelkit;
  double y = l.plotY + l.plotH + 74;
  for (const auto& row : LegendRows(plot, l.plotW)) {
    double x = l.plotX;
    for (const LegendItem& item : row) {
      c.Line({{x, y - 4}, {x + kSwatch, y - 4}}, kMeasuredWidth, item.ink);
      if (item.model) c.Line({{x, y - 4}, {x + kSwatch, y - 4}}, kModelWidth, kModelInk);
      c.Text(x + kSwatch + 6, y, chart::kLabelSize, false, kAlignLeft, kColorText, item.label);
      x += kSwatch + 6 + panelkit::Canvas::TextWidth(chart::kLabelSize, false, item.label) +
           kItemGap;
    }
    y += kLegendRow;
  }
}

void DrawCurve(panelkit::Canvas& c, const PlotLayout& l, std::span<const double> hz,
               std::span<const double> db, double width, Color ink) {
  std::vector<panelkit::Point> pts;
  pts.reserve(hz.size());
  for (size_t i = 0; i < hz.size() && i < db.size(); i++) {
    const double y = std::clamp(l.Y(db[i]), double(l.plotY), double(l.plotY + l.plotH));
    pts.push_back({l.X(hz[i]), y});
  }
  c.Line(pts, width, ink);
}

}  // namespace

std::vector<double> PlotFrequencies(double rate) {
  const double lo = 20, hi = std::min(20000.0, rate / 2);
  std::vector<double> hz;
  if (!(hi > lo)) return hz;
  const int steps = std::max(1, int(std::ceil(std::log2(hi / lo) * 48 - 1e-9)));
  for (int i = 0; i <= steps; i++) hz.push_back(lo * std::pow(hi / lo, double(i) / steps));
  hz.back() = hi;
  return hz;
}

std::vector<double> LevelsOf(std::span<const float> h, double amplitude, double rate,
                             std::span<const double> hz) {
  std::vector<double> out;
  out.reserve(hz.size());
  constexpr size_t kExact = 1024;  // the rotation is recomputed this often
  for (double f : hz) {
    const double w = -2 * std::numbers::pi * f / rate;
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> sum = 0, turn = 1;
    for (size_t n = 0; n < h.size(); n++) {
      if (n % kExact == 0) turn = std::polar(1.0, w * double(n));
      sum += double(h[n]) * turn;
      turn *= step;
    }
    out.push_back(DbOf(std::abs(sum) / amplitude));
  }
  return out;
}

double PlotLayout::X(double hz) const {
  return plotX + plotW * std::log(hz / lowHz) / std::log(highHz / lowHz);
}

double PlotLayout::Y(double db) const {
  return plotY + plotH * (topDb - db) / (topDb - bottomDb);
}

PlotLayout LayoutPlot(const ResponsePlot& plot) {
  PlotLayout l;
  l.width = 1200;
  l.plotX = 64;
  l.plotY = 64;
  l.plotW = l.width - l.plotX - 28;
  l.plotH = 512;
  l.height = l.plotY + l.plotH + 62 + int(LegendRows(plot, l.plotW).size() * kLegendRow);
  l.lowHz = 20;
  l.highHz = plot.hz.empty() ? 20000 : std::max(plot.hz.back(), 40.0);

  double lo = 0, hi = 0;
  for (const auto& curve : plot.curves) {
    for (const auto* levels : {&curve.measured, &curve.model}) {
      for (double db : *levels) {
        if (!std::isfinite(db)) continue;
        lo = std::min(lo, db);
        hi = std::max(hi, db);
      }
    }
  }
  // Whole steps around everything, at least 12 dB tall; the deepest
  // notches are cut at 72 dB below the top.
  double top = std::ceil((hi + 1) / 3) * 3, bottom = std::floor((lo - 1) / 3) * 3;
  bottom = std::clamp(bottom, top - 72, top - 12);
  l.stepDb = chart::NiceStep(top - bottom, 12, true);
  l.topDb = std::ceil(top / l.stepDb - 1e-9) * l.stepDb;
  l.bottomDb = std::floor(bottom / l.stepDb + 1e-9) * l.stepDb;
  return l;
}

image::RGBA DrawPlot(const ResponsePlot& plot) {
  using namespace panelkit;
  const PlotLayout l = LayoutPlot(plot);
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, l.width, l.height));
  Canvas c;
  c.Target(img, 1);
  c.Clear(kColorBackground);
  const double x0 = l.plotX, y0 = l.plotY, w = l.plotW, h = l.plotH;
  c.Fill({x0, y0, w, h}, Rgb(0x17171A));

  // Grid: thin lines between the labelled frequencies, brighter ones at them
  // and at every level step; 0 dB brightest.
  for (double hz : chart::MinorFrequencyTicks(l.lowHz, l.highHz)) {
    c.Fill({std::floor(l.X(hz)), y0, 1, h}, chart::kGrid);
  }
  for (double hz : chart::FrequencyTicks(l.lowHz, l.highHz)) {
    const double x = std::min(std::floor(l.X(hz)), x0 + w - 1);
    c.Fill({x, y0, 1, h}, chart::kGridMajor);
    c.Fill({x, y0 + h + 1, 1, 5}, kColorLabel);
    c.Text(x, y0 + h + 19, chart::kLabelSize, false, kAlignCenter, kColorLabel, chart::HzLabel(hz));
  }
  for (double db = l.bottomDb; db <= l.topDb + 1e-9; db += l.stepDb) {
    const double y = std::min(std::floor(l.Y(db)), y0 + h - 1);
    c.Fill({x0, y, w, 1}, std::fabs(db) < 1e-9 ? kColorQuiet : chart::kGridMajor);
    c.Fill({x0 - 6, y, 5, 1}, kColorLabel);
    c.Text(x0 - 9, y + 4.5, chart::kLabelSize, false, kAlignRight, kColorLabel,
           chart::StepLabel(db, l.stepDb));
  }
  chart::Frame(c, x0, y0, w, h, kColorBorder);
  c.Text(x0 - 9, y0 - 10, chart::kLabelSize, true, kAlignRight, kColorText, "dB");
  c.Text(x0 + w / 2, y0 + h + 44, chart::kLabelSize, true, kAlignCenter, kColorText,
         "frequency (Hz)");

  c.Text(x0, 26, chart::kTitleSize, true, kAlignLeft, kColorText,
         plot.title + ": magnitude response");
  c.Text(x0, 46, chart::kLabelSize, false, kAlignLeft, kColorLabel, plot.settings);

  for (size_t k = 0; k < plot.curves.size(); k++) {
    DrawCurve(c, l, plot.hz, plot.curves[k].measured, kMeasuredWidth,
              CurveColor(k, plot.curves.size()));
  }
  for (const auto& curve : plot.curves) {
    if (!curve.model.empty()) DrawCurve(c, l, plot.hz, curve.model, kModelWidth, kModelInk);
  }
  DrawLegend(c, l, plot);
  return img;
}

std::string PlotTable(const ResponsePlot& plot) {
  std::string out = "hz,measured_db,model_db";
  for (size_t k = 1; k < plot.curves.size(); k++) {
    out += Sprintf(",measured_db_%d,model_db_%d", int(k + 1), int(k + 1));
  }
  out += "\n";
  for (size_t i = 0; i < plot.hz.size(); i++) {
    out += Sprintf("%.3f", plot.hz[i]);
    for (const auto& curve : plot.curves) {
      out += Sprintf(",%.4f,", curve.measured[i]);
      if (!curve.model.empty()) out += Sprintf("%.4f", curve.model[i]);
    }
    out += "\n";
  }
  return out;
}

Error RunPlot(const PlotOptions& opts) {
  CleanUpOnSignals();
  auto chosen = ChooseClass(opts.bundle, opts.className);
  if (!chosen) return chosen.error();
  auto state = ReadStateFile(opts.stateIn);
  if (!state) return state.error();

  // The first instance checks the state and the settings before any output
  // exists, and tells how fast the sweep runs.
  auto first = NewInstance(*chosen, *state, opts.sets);
  if (!first) return first.error();
  const std::optional<ParamInfo> hold = SweepRate(**first);
  double running = 0;
  if (hold) {
    running =
        LeadingNumber((*first)->ValueText(hold->id, (*first)->Normalized(hold->id))).value_or(0);
  }
  if (opts.positions > 1 && !hold) {
    return Errorf("--positions %d: %s has no Rate parameter to hold its sweep with", opts.positions,
                  (*first)->Name());
  }
  if (opts.positions > 1 && !(running > 0)) {
    return Errorf("--positions %d: the sweep of %s stands still (Rate %s)", opts.positions,
                  (*first)->Name(), (*first)->ValueText(hold->id, (*first)->Normalized(hold->id)));
  }

  auto file = opts.csv ? CreateText(opts.output) : CreatePicture(opts.output);
  if (!file) return file.error();

  // The model hears what the first instance hears, read from the state it
  // saves. A state this build cannot restore (a bundle of another version)
  // costs the model curve, not the plot.
  std::optional<ResponseModel> model;
  if (HasResponseModel(chosen->cls.name)) {
    auto saved = (*first)->GetState();
    auto made = saved ? ResponseModel::Of(chosen->cls.name, *saved, opts.rate)
                      : Result<std::optional<ResponseModel>>(std::unexpected(saved.error()));
    if (made) {
      model = std::move(*made);
    } else {
      std::fputs(
          Sprintf("vortalis: note: no response model for %s: %v\n", (*first)->Name(), made.error())
              .c_str(),
          stderr);
    }
  }

  ResponsePlot plot;
  plot.title = (*first)->Name();
  plot.settings = SettingsText(**first, model);
  plot.hz = PlotFrequencies(opts.rate);
  const int32_t channels = std::min((*first)->InputChannels(), (*first)->OutputChannels());
  first->reset();

  // Positions spread over the rise from Minimum to Maximum for the project's
  // own classes (whose engines count their sweep in their own steps), over
  // 1 / Rate seconds, a whole cycle, for an effect whose Rate counts cycles
  // per second.
  double span = opts.rate / running;
  if (model) span = model->RiseFrames(channels).value_or(span);
  bool ringing = false;
  for (int k = 0; k < opts.positions; k++) {
    const double fraction = opts.positions == 1 ? 0 : double(k) / (opts.positions - 1);
    const int64_t heldAt = opts.positions == 1 ? 0 : int64_t(std::llround(fraction * span));
    auto inst = NewInstance(*chosen, *state, opts.sets);
    if (!inst) return inst.error();
    auto h = ImpulseResponse(**inst, opts.rate, hold, heldAt);
    if (!h) return h.error();

    ResponseCurve curve;
    curve.label = opts.positions == 1
                      ? std::string(hold ? "measured, sweep held at its start" : "measured")
                      : Sprintf("measured, sweep held after %.2f s", double(heldAt) / opts.rate);
    curve.measured = LevelsOf(*h, kImpulse, opts.rate, plot.hz);
    if (!Settled(*h)) {
      const double length = double(kResponseFrames) / opts.rate;
      curve.label += Sprintf(" (still ringing after %.1f s)", length);
      if (!ringing) {
        std::fputs(Sprintf("vortalis: note: %s still rings %.1f s after the impulse; the measured "
                           "curve shows where it was cut off\n",
                           (*inst)->Name(), length)
                       .c_str(),
                   stderr);
      }
      ringing = true;
    }
    if (model) curve.model = model->Levels(heldAt, channels, plot.hz);
    plot.curves.push_back(std::move(curve));
  }

  if (opts.csv) return CommitText(**file, PlotTable(plot));
  return CommitPicture(**file, DrawPlot(plot));
}

}  // namespace velkin::tool
