#include "cli/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "base/format.h"
#include "cli/audio.h"
#include "cli/chart.h"
#include "cli/picture.h"
#include "panelkit/canvas.h"
#include "panelkit/theme.h"

namespace velkin::tool {

namespace {

using panelkit::Color;

// Transform lengths: about 93 ms of audio (4096 frames at 44.1 kHz), a power
// of two, so that 20 Hz is still a few bins wide.
int FftSize(double rate) {
  int n = 256;
  while (n < 32768 && double(n) * 1.5 < rate * 0.0929) n *= 2;
  return n;
}

// FFTW's plans and buffers for one transform length, released together.
class Transform {
 public:
  explicit Transform(int n) : n_(n) {
    in_ = fftw_alloc_real(size_t(n));
    out_ = fftw_alloc_complex(size_t(n / 2 + 1));
    plan_ = fftw_plan_dft_r2c_1d(n, in_, out_, FFTW_ESTIMATE);
  }
  ~Transform() {
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  double* In() { return in_; }
  // |X[k]|^2 for k = 0 .. n / 2 after Run.
  double Power(int k) const { return out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1]; }
  void Run() { fftw_execute(plan_); }

 private:
  int n_;
  double* in_;
  fftw_complex* out_;
  fftw_plan plan_;
};

// Each window of n samples is transformed with as many zeros after it, so
// that bins lie half a resolution apart: n + 1 bins up to half the rate.
int BinsOf(int n) {
  return n + 1;
}

// How a picture row reads the spectrum: the loudest bin of those the row
// covers, or, where a row is narrower than a bin, the level in dB on the
// parabola through the three bins nearest its centre frequency (which finds
// the peak of a tone between bins far better than a straight line).
struct RowSource {
  int from = 0, to = 0;  // bins from .. to (inclusive) when widest; else the nearest bin
  bool widest = false;
  double u = 0;  // the centre's distance from bin `from`, -0.5 .. 0.5
};

std::vector<RowSource> RowSources(const SpectrogramLayout& l, int n, double rate) {
  std::vector<RowSource> rows(size_t(l.plotH));
  const int lastBin = BinsOf(n) - 1;
  const double ratio = std::log(l.highHz / l.lowHz);
  auto hzAt = [&](double row) { return l.lowHz * std::exp(ratio * (1 - row / l.plotH)); };
  auto binOf = [&](double hz) { return hz * 2 * n / rate; };
  for (int r = 0; r < l.plotH; r++) {
    RowSource& s = rows[size_t(r)];
    const double top = binOf(hzAt(r)), bottom = binOf(hzAt(r + 1));
    if (top - bottom >= 1) {
      s.widest = true;
      s.from = std::clamp(int(std::ceil(bottom)), 0, lastBin);
      s.to = std::clamp(int(std::floor(top)), s.from, lastBin);
    } else {
      const double centre = binOf(hzAt(r + 0.5));
      s.from = std::clamp(int(std::lround(centre)), 1, lastBin - 1);
      s.u = std::clamp(centre - s.from, -1.0, 1.0);
    }
  }
  return rows;
}

// The mean power of the channels in every picture column, normalised so
// that a full-scale sine reads 0 dB: plotW columns of binsOf(n) bins.
std::vector<float> ColumnPower(const Recording& rec, const SpectrogramLayout& l, int n) {
  const size_t bins = size_t(BinsOf(n));
  std::vector<float> power(size_t(l.plotW) * bins, 0.0f);
  std::vector<int> count(size_t(l.plotW), 0);
  const int64_t frames = rec.Frames();
  if (frames == 0 || rec.channels.empty()) return power;

  std::vector<double> window(static_cast<size_t>(n));
  double sum = 0;
  for (int i = 0; i < n; i++) {
    window[size_t(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    sum += window[size_t(i)];
  }
  const double scale = (2 / sum) * (2 / sum);

  // Transforms every eighth of a window; each column is the mean of those
  // centred within half a window (or half a column, when columns are wider)
  // of its own centre, which smooths the speckle of single transforms
  // without blurring time more than the window does.
  const int64_t hop = n / 8;
  const double spacing = double(frames) / l.plotW;
  const double half = std::max(n / 2.0, spacing / 2);
  Transform fft(2 * n);
  std::vector<float> frame(bins);
  for (int64_t centre = 0; centre <= frames; centre += hop) {
    const int first = std::max(0, int(std::ceil((double(centre) - half) / spacing - 0.5)));
    const int last =
        std::min(l.plotW - 1, int(std::floor((double(centre) + half) / spacing - 0.5)));
    if (first > last) continue;
    std::fill(frame.begin(), frame.end(), 0.0f);
    const int64_t start = centre - n / 2;
    for (const auto& ch : rec.channels) {
      double* in = fft.In();
      for (int i = 0; i < n; i++) {
        const int64_t at = start + i;
        in[i] = at >= 0 && at < frames ? double(ch[size_t(at)]) * window[size_t(i)] : 0.0;
      }
      std::fill(in + n, in + 2 * n, 0.0);
      fft.Run();
      for (size_t k = 0; k < bins; k++) frame[k] += float(fft.Power(int(k)) * scale);
    }
    for (int x = first; x <= last; x++) {
      float* dst = power.data() + size_t(x) * bins;
      for (size_t k = 0; k < bins; k++) dst[k] += frame[k];
      count[size_t(x)]++;
    }
  }
  for (size_t x = 0; x < size_t(l.plotW); x++) {
    const float divide = float(count[x]) * float(rec.channels.size());
    if (divide > 0) {
      for (size_t k = 0; k < bins; k++) power[x * bins + k] /= divide;
    }
  }
  return power;
}

double Decibels(double power) {
  return 10 * std::log10(power + 1e-30);
}

void DrawAxes(panelkit::Canvas& c, const SpectrogramLayout& l, const Recording& rec,
              const std::string& title) {
  using namespace panelkit;
  const double x0 = l.plotX, y0 = l.plotY, w = l.plotW, h = l.plotH;
  chart::Frame(c, x0, y0, w, h, kColorBorder);

  c.Text(x0, 28, chart::kTitleSize, true, kAlignLeft, kColorText, title);
  c.Text(x0 + w, 28, chart::kLabelSize, false, kAlignRight, kColorLabel,
         Sprintf("%v Hz, %d %s, %.2f s", rec.rate, int(rec.channels.size()),
                 rec.channels.size() == 1 ? "channel" : "channels (mean power)", l.seconds));

  // Frequencies on the left.
  for (double hz : chart::MinorFrequencyTicks(l.lowHz, l.highHz)) {
    c.Fill({x0 - 4, std::floor(l.Y(hz)), 3, 1}, kColorQuiet);
  }
  for (double hz : chart::FrequencyTicks(l.lowHz, l.highHz)) {
    const double y = std::min(std::floor(l.Y(hz)), y0 + h - 1);
    c.Fill({x0 - 7, y, 6, 1}, kColorLabel);
    c.Text(x0 - 10, y + 4.5, chart::kLabelSize, false, kAlignRight, kColorLabel,
           chart::HzLabel(hz));
  }
  c.Text(x0 - 10, y0 - 10, chart::kLabelSize, true, kAlignRight, kColorText, "Hz");

  // Time below.
  const double step = chart::NiceStep(l.seconds, 12);
  for (int i = 0;; i++) {
    const double t = i * step;
    if (t > l.seconds * (1 + 1e-9)) break;
    const double x = std::min(std::floor(l.X(t)), x0 + w - 1);
    c.Fill({x, y0 + h + 1, 1, 6}, kColorLabel);
    c.Text(x, y0 + h + 20, chart::kLabelSize, false, kAlignCenter, kColorLabel,
           chart::StepLabel(t, step));
  }
  c.Text(x0 + w / 2, y0 + h + 44, chart::kLabelSize, true, kAlignCenter, kColorText, "time (s)");

  // The colour bar on the right.
  const double bx = x0 + w + 26, bw = 14;
  for (int r = 0; r < int(h); r++) {
    c.Fill({bx, y0 + r, bw, 1}, Magma(1 - (r + 0.5) / h));
  }
  chart::Frame(c, bx, y0, bw, h, kColorBorder);
  const double dbStep = 10;
  for (double db = l.floorDb; db <= l.topDb + 1e-9; db += dbStep) {
    const double y = std::floor(y0 + h * (l.topDb - db) / (l.topDb - l.floorDb));
    const double ty = std::min(y, y0 + h - 1);
    c.Fill({bx + bw + 1, ty, 4, 1}, kColorLabel);
    c.Text(bx + bw + 8, ty + 4.5, chart::kSmallSize, false, kAlignLeft, kColorLabel,
           chart::StepLabel(db, dbStep));
  }
  c.Text(bx + bw / 2, y0 - 10, chart::kLabelSize, true, kAlignCenter, kColorText, "dBFS");
}

}  // namespace

double SpectrogramLayout::Y(double hz) const {
  return plotY + plotH * (1 - std::log(hz / lowHz) / std::log(highHz / lowHz));
}

double SpectrogramLayout::X(double s) const {
  return plotX + plotW * (seconds > 0 ? s / seconds : 0);
}

SpectrogramLayout LayoutSpectrogram(double rate, double seconds) {
  SpectrogramLayout l;
  l.width = 1200;
  l.height = 640;
  l.plotX = 64;
  l.plotY = 48;
  l.plotW = l.width - l.plotX - 96;
  l.plotH = l.height - l.plotY - 64;
  l.highHz = std::min(20000.0, rate / 2);
  l.lowHz = std::min(20.0, l.highHz / 100);
  l.seconds = seconds;
  l.floorDb = -90;
  l.topDb = 0;
  return l;
}

image::Color Magma(double t) {
  // From near black through violet, rose and orange to pale yellow, with
  // brightness rising evenly.
  static constexpr std::array<std::array<uint8_t, 3>, 9> kStops = {{
      {0, 0, 4},
      {28, 16, 68},
      {79, 18, 123},
      {129, 37, 129},
      {181, 54, 122},
      {229, 80, 100},
      {251, 135, 97},
      {254, 194, 135},
      {252, 253, 191},
  }};
  if (!(t > 0)) t = 0;  // NaN too
  t = std::min(t, 1.0) * double(kStops.size() - 1);
  const size_t i = std::min(size_t(t), kStops.size() - 2);
  const double f = t - double(i);
  auto mix = [&](int c) {
    return uint8_t(
        std::lround(kStops[i][size_t(c)] + (kStops[i + 1][size_t(c)] - kStops[i][size_t(c)]) * f));
  };
  return {mix(0), mix(1), mix(2), 255};
}

Result<Recording> ReadRecording(const std::string& path) {
  auto src = OpenFile(path);
  if (!src) return std::unexpected(src.error());
  Recording rec;
  rec.rate = (*src)->Rate();
  const int32_t channels = (*src)->Channels();
  rec.channels.resize(size_t(channels));
  constexpr int32_t kBlock = 65536;
  std::vector<std::vector<float>> block(static_cast<size_t>(channels), std::vector<float>(kBlock));
  std::vector<float*> ptrs;
  for (auto& b : block) ptrs.push_back(b.data());
  while (true) {
    auto got = (*src)->Read(ptrs.data(), kBlock);
    if (!got) return std::unexpected(got.error());
    for (size_t c = 0; c < size_t(channels); c++) {
      rec.channels[c].insert(rec.channels[c].end(), block[c].begin(), block[c].begin() + *got);
    }
    if (*got < kBlock) break;
  }
  if (rec.Frames() == 0) return std::unexpected(Errorf("%s: no samples", path));
  return rec;
}

image::RGBA DrawSpectrogram(const Recording& rec, const std::string& title) {
  const double seconds = rec.rate > 0 ? double(rec.Frames()) / rec.rate : 0;
  const SpectrogramLayout l = LayoutSpectrogram(rec.rate, seconds);
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, l.width, l.height));
  panelkit::Canvas c;
  c.Target(img, 1);
  c.Clear(panelkit::kColorBackground);

  const int n = FftSize(rec.rate);
  const size_t bins = size_t(BinsOf(n));
  const std::vector<float> power = ColumnPower(rec, l, n);
  const std::vector<RowSource> rows = RowSources(l, n, rec.rate);
  const double span = l.topDb - l.floorDb;
  for (int x = 0; x < l.plotW; x++) {
    const float* col = power.data() + size_t(x) * bins;
    for (int r = 0; r < l.plotH; r++) {
      const RowSource& s = rows[size_t(r)];
      double db;
      if (s.widest) {
        float most = 0;
        for (int k = s.from; k <= s.to; k++) most = std::max(most, col[k]);
        db = Decibels(most);
      } else {
        const double below = Decibels(col[s.from - 1]), at = Decibels(col[s.from]),
                     above = Decibels(col[s.from + 1]);
        db = at + s.u * (above - below) / 2 + s.u * s.u * (above - 2 * at + below) / 2;
      }
      const Color ink = Magma((db - l.floorDb) / span);
      uint8_t* p = img.pix.data() + img.PixOffset(l.plotX + x, l.plotY + r);
      p[0] = ink.r;
      p[1] = ink.g;
      p[2] = ink.b;
      p[3] = 255;
    }
  }
  DrawAxes(c, l, rec, title);
  return img;
}

RecordingTap::RecordingTap(double rate, int32_t channels) {
  rec_.rate = rate;
  rec_.channels.resize(size_t(std::max(channels, 0)));
}

void RecordingTap::Add(const float* const* channels, int32_t n) {
  for (size_t c = 0; c < rec_.channels.size(); c++) {
    rec_.channels[c].insert(rec_.channels[c].end(), channels[c], channels[c] + n);
  }
}

Error RunSpectrogram(const SpectrogramOptions& opts) {
  CleanUpOnSignals();
  auto rec = ReadRecording(opts.input);
  if (!rec) return rec.error();
  auto file = CreatePicture(opts.output);
  if (!file) return file.error();
  std::string name = opts.input.substr(opts.input.find_last_of('/') + 1);
  return CommitPicture(**file, DrawSpectrogram(*rec, name));
}

}  // namespace velkin::tool
