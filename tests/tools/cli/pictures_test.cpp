// The tool's pictures: spectrograms of signals whose content is known, and
// response plots of the project's classes compared with the response of an
// all-pass chain computed here from first principles.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/plot.h"
#include "cli/spectrogram.h"
#include "pngdump/pngfile.h"
#include "support/expect_ok.h"
#include "tool_runner.h"

namespace {

using namespace vortalis_test;
using velkin::image::Color;

const std::string kToolPath = VORTALIS_TOOL_PATH;
const std::string kBundlePath = VORTALIS_BUNDLE_PATH;

// Silence until startSeconds, then a sine of the given amplitude, on every channel.
void WriteTone(const fs::path& p, int rate, int channels, double seconds, double hz,
               double startSeconds, double amplitude) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << p;
  const auto frames = int64_t(std::llround(seconds * rate));
  const auto start = int64_t(std::llround(startSeconds * rate));
  std::vector<float> buf(size_t(frames * channels), 0.0f);
  for (int64_t i = start; i < frames; i++) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(i - start) / rate);
    for (int c = 0; c < channels; c++) buf[size_t(i * channels + c)] = float(v);
  }
  sf_writef_float(f, buf.data(), frames);
  sf_close(f);
}

// Perceived brightness, weighting green most.
double Luminance(Color c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

TEST(SpectrogramColours, BrightnessRisesWithLevel) {
  double previous = -1;
  for (int i = 0; i <= 256; i++) {
    const Color c = velkin::tool::Magma(i / 256.0);
    EXPECT_EQ(c.a, 255);
    EXPECT_GT(Luminance(c), previous) << "at " << i << "/256";
    previous = Luminance(c);
  }
  EXPECT_LT(Luminance(velkin::tool::Magma(0)), 8);
  EXPECT_GT(Luminance(velkin::tool::Magma(1)), 230);
  EXPECT_EQ(velkin::tool::Magma(-3), velkin::tool::Magma(0));
  EXPECT_EQ(velkin::tool::Magma(std::nan("")), velkin::tool::Magma(0));
  EXPECT_EQ(velkin::tool::Magma(7), velkin::tool::Magma(1));
}

class Pictures : public ::testing::Test {
 protected:
  ToolOutcome Tool(std::vector<std::string> args, bool withBundle = false) const {
    if (withBundle) args.insert(args.begin() + 1, {"--bundle", kBundlePath});
    return w.Run(kToolPath, args);
  }
  ToolFolder w;
};

// A tone that starts halfway shows as a bright row at its frequency in the
// right half of the picture, at about its level, and nothing at all in the
// left half.
TEST_F(Pictures, ToneShowsInItsRowFromWhenItStarts) {
  struct Case {
    int rate, channels;
    double hz;
  };
  const Case cases[] = {
      {44100, 1, 1000}, {44100, 2, 150}, {48000, 2, 6000}, {22050, 1, 3000}, {96000, 1, 40},
  };
  constexpr double seconds = 2, start = 1, amplitude = 0.5;  // -6 dBFS
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
    WriteTone(w / "tone.wav", c.rate, c.channels, seconds, c.hz, start, amplitude);
    ToolOutcome r = Tool({"spectrogram", "tone.wav", "tone.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto img = velkin::pngdump::ReadPNG((w / "tone.png").string());
    ASSERT_TRUE(img.has_value()) << img.error().Message();

    const auto l = velkin::tool::LayoutSpectrogram(c.rate, seconds);
    ASSERT_EQ(img->rect, velkin::image::Rect(0, 0, l.width, l.height));
    const int row = int(std::floor(l.Y(c.hz)));
    auto levelColour = [&](double db) {
      return velkin::tool::Magma((db - l.floorDb) / (l.topDb - l.floorDb));
    };
    // A Hann window loses at most 1.5 dB between bins.
    const double quietest = Luminance(levelColour(-6 - 2)),
                 loudest = Luminance(levelColour(-6 + 1));
    int silentColumns = 0, toneColumns = 0;
    for (int x = l.plotX; x < l.plotX + l.plotW; x++) {
      const double t = (x - l.plotX + 0.5) / l.plotW * seconds;
      if (t < start - 0.15) {
        silentColumns++;
        for (int y = l.plotY; y < l.plotY + l.plotH; y++) {
          ASSERT_EQ(img->At(x, y), velkin::tool::Magma(0)) << x << "," << y;
        }
      } else if (t > start + 0.15 && t < seconds - 0.15) {  // away from both edges of the tone
        toneColumns++;
        // Where a row is much narrower than the analysis resolution, the
        // top of a tone spans several rows of one colour; its middle counts.
        int brightest = l.plotY;
        for (int y = l.plotY; y < l.plotY + l.plotH; y++) {
          if (Luminance(img->At(x, y)) > Luminance(img->At(x, brightest))) brightest = y;
        }
        int last = brightest;
        while (last + 1 < l.plotY + l.plotH && img->At(x, last + 1) == img->At(x, brightest))
          last++;
        ASSERT_NEAR((brightest + last) / 2.0, row + 0.5, 1.5) << "column " << x;
        const double peak = Luminance(img->At(x, brightest));
        ASSERT_GE(peak, quietest) << "column " << x;
        ASSERT_LE(peak, loudest) << "column " << x;
      }
    }
    EXPECT_GT(silentColumns, l.plotW / 3);
    EXPECT_GT(toneColumns, l.plotW / 3);
  }
}

// The render's spectrogram is the spectrogram of the file it writes.
TEST_F(Pictures, RenderSpectrogramMatchesTheFileItWrote) {
  ToolOutcome r =
      Tool({"render", "-q", "--generate", "chord", "--length", "1.5", "--class", "retained-gui",
            "--set", "Depth=100", "--spectrogram", "during.png", "out.wav"},
           true);
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool({"spectrogram", "out.wav", "after.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string during = ReadWhole(w / "during.png"), after = ReadWhole(w / "after.png");
  EXPECT_GT(during.size(), 1000u);
  EXPECT_TRUE(during == after) << "the two pictures differ";
  EXPECT_EQ(w.Files(), (std::set<std::string>{"out.wav", "during.png", "after.png"}));
}

// ---- response plots ---------------------------------------------------------

// The level in dB of a phaser at a held sweep frequency: a chain of
// first-order all-pass sections (c - z) / (1 - c z) with
// c = (1 - d) / (1 + d), d = 2 sweep / engineRate, inside a feedback loop
// with a one-sample delay, mixed with the dry signal.
double PhaserDb(double hz, double hostRate, double engineRate, double sweepHz, double depth,
                double feedback, int stages) {
  using complex = std::complex<double>;
  const double d = 2 * sweepHz / engineRate, c = (1 - d) / (1 + d);
  const complex z = std::polar(1.0, -2 * std::numbers::pi * hz / hostRate);
  const complex a = (c - z) / (1.0 - c * z);
  complex chain = 1;
  for (int i = 0; i < stages; i++) chain *= a;
  const complex wet = chain / (1.0 - feedback * z * chain);
  return 20 * std::log10(std::abs(1.0 + depth * wet));
}

struct Table {
  std::string header;
  std::vector<std::vector<std::string>> rows;
};

Table ParseTable(const std::string& text) {
  Table t;
  std::istringstream in(text);
  std::getline(in, t.header);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    size_t from = 0;
    while (true) {
      size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    t.rows.push_back(fields);
  }
  return t;
}

// Rows whose level in column col lies below both neighbours and below floorDb.
std::vector<size_t> Notches(const std::vector<double>& db, double floorDb) {
  std::vector<size_t> out;
  for (size_t i = 1; i + 1 < db.size(); i++) {
    if (db[i] < floorDb && db[i] <= db[i - 1] && db[i] < db[i + 1]) out.push_back(i);
  }
  return out;
}

// The released editions against an all-pass chain computed here; every
// edition, the 2008 one included, against the response model. The 2008
// engine interleaves its channels through one chain and clips softly, so
// there the model is the only reference, and it follows what the engine
// hears: a 2008 instance whose Minimum is set once plays its smoothed sweep
// record (20 Hz typed, 8000 Hz heard), with its own defaults elsewhere.
TEST_F(Pictures, MeasuredResponseIsTheAllPassChainsResponse) {
  struct Case {
    std::string edition;
    double hostRate, engineRate;
    double depth, feedback;
    int stages;
    double minimum;
    double modelTolerance;  // dB between the measured curve and the model
  };
  const Case cases[] = {
      {"retained-gui", 44100, 44100, 100, 0, 2, 440, 0.1},
      {"retained-gui", 44100, 44100, 100, 0, 5, 300, 0.1},
      {"retained-gui", 44100, 44100, 50, 40, 5, 300, 0.1},
      {"retained-headless", 48000, 48000, 100, 70, 4, 1000, 0.1},
      {"retained-headless", 96000, 96000, 100, 0, 3, 2000, 0.1},
      // The design-rate editions compute the coefficient at 44.1 kHz whatever the host runs at.
      {"retained-gui", 96000, 44100, 80, 20, 3, 700, 0.1},
      {"archive", 44100, 44100, 100, 30, 4, 250, 0.1},
      {"2008", 44100, 0, 100, 90, 5, 0, 0.035},
      {"2008", 48000, 0, 50, 40, 2, 20, 0.035},
      {"2008", 44100, 0, 100, 0, 3, 20, 0.035},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.edition << " at " << c.hostRate << " Hz, depth " << c.depth << ", feedback "
                 << c.feedback << ", " << c.stages << " stages, minimum " << c.minimum);
    const bool early = c.edition == "2008";
    std::vector<std::string> args = {"plot",
                                     "--class",
                                     c.edition,
                                     "--rate",
                                     std::to_string(int(c.hostRate)),
                                     "--set",
                                     "Depth=" + std::to_string(int(c.depth)),
                                     "--set",
                                     "Feedback=" + std::to_string(int(c.feedback)),
                                     "--set",
                                     "Stages=" + std::to_string(c.stages)};
    if (c.minimum > 0) {
      args.insert(args.end(), {"--set", "Minimum=" + std::to_string(int(c.minimum))});
    }
    args.insert(args.end(), {"--csv", "r.csv"});
    ToolOutcome r = Tool(args, true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Table t = ParseTable(ReadWhole(w / "r.csv"));
    EXPECT_EQ(t.header, "hz,measured_db,model_db");
    const std::vector<double> hz = velkin::tool::PlotFrequencies(c.hostRate);
    ASSERT_EQ(t.rows.size(), hz.size());

    std::vector<double> measured, model, reference;
    for (size_t i = 0; i < hz.size(); i++) {
      ASSERT_EQ(t.rows[i].size(), 3u) << "row " << i;
      ASSERT_NEAR(std::stod(t.rows[i][0]), hz[i], 0.001);
      measured.push_back(std::stod(t.rows[i][1]));
      ASSERT_FALSE(t.rows[i][2].empty()) << "no model level in row " << i;
      model.push_back(std::stod(t.rows[i][2]));
      if (!early) {
        reference.push_back(PhaserDb(hz[i], c.hostRate, c.engineRate, c.minimum, c.depth / 100,
                                     c.feedback / 100, c.stages));
      }
    }
    int compared = 0;
    for (size_t i = 0; i < hz.size(); i++) {
      // Near full cancellation single-precision audio and the double
      // reference part ways; everywhere else they agree.
      if ((early ? measured[i] : reference[i]) < -40) continue;
      compared++;
      if (!early) {
        EXPECT_NEAR(measured[i], reference[i], 0.1) << hz[i] << " Hz";
      }
      EXPECT_NEAR(model[i], measured[i], c.modelTolerance) << hz[i] << " Hz, the response model";
    }
    EXPECT_GT(compared, int(hz.size()) * 3 / 4);
    if (early) continue;
    // Every notch of the chain is a notch of the measurement, in the same row.
    const auto want = Notches(reference, -6), got = Notches(measured, -6);
    EXPECT_EQ(got, want);
    if (c.depth == 100 && c.feedback == 0) {
      EXPECT_FALSE(want.empty());
    }
  }
}

// The Studio engine's model against its engine, at every position of the
// plot: the measured left channel and the model's left channel within
// 0.1 dB wherever the response is above -30 dB. The sweep glides to the
// lowest Rate (0.01 Hz) rather than stopping, and the model follows the
// engine there; the sweep still moves while the impulse rings, so steep
// notch skirts and the sharp peaks of the loop near its limit (Feedback
// 100 % rings for seconds) are measured while they move and left out.
TEST_F(Pictures, StudioModelAgreesWithItsEngine) {
  struct Case {
    int hostRate;
    std::vector<std::string> sets;
    int positions;
  };
  const Case cases[] = {
      {44100, {"Depth=100", "Feedback=0", "Stages=5"}, 1},
      {44100, {"Depth=100", "Feedback=0", "Stages=5", "Rate=1"}, 3},
      {48000, {"Depth=70", "Feedback=60", "Stages=12", "Spread=90", "Shape=Sine"}, 3},
      {96000, {"Depth=100", "Feedback=30", "Stages=1", "Minimum=200", "Maximum=4000"}, 2},
      {44100, {"Depth=40", "Feedback=70", "Stages=7", "Rate=3"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"plot",
                                     "--class",
                                     "studio",
                                     "--rate",
                                     std::to_string(c.hostRate),
                                     "--positions",
                                     std::to_string(c.positions)};
    std::string label = std::to_string(c.hostRate) + " Hz";
    for (const std::string& set : c.sets) {
      args.insert(args.end(), {"--set", set});
      label += ", " + set;
    }
    SCOPED_TRACE(label);
    args.insert(args.end(), {"--csv", "r.csv"});
    ToolOutcome r = Tool(args, true);
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = ParseTable(ReadWhole(w / "r.csv"));
    const std::vector<double> hz = velkin::tool::PlotFrequencies(c.hostRate);
    ASSERT_EQ(t.rows.size(), hz.size());
    double largest = 0;
    int compared = 0;
    for (size_t i = 0; i < hz.size(); i++) {
      ASSERT_EQ(t.rows[i].size(), 1 + 2 * size_t(c.positions)) << "row " << i;
      for (int k = 0; k < c.positions; k++) {
        const double measured = std::stod(t.rows[i][1 + 2 * size_t(k)]);
        ASSERT_FALSE(t.rows[i][2 + 2 * size_t(k)].empty()) << "no model level in row " << i;
        const double model = std::stod(t.rows[i][2 + 2 * size_t(k)]);
        if (measured < -30) continue;
        compared++;
        largest = std::max(largest, std::fabs(model - measured));
        EXPECT_NEAR(model, measured, 0.1) << hz[i] << " Hz, position " << k + 1;
      }
    }
    EXPECT_GT(compared, int(hz.size()) * c.positions * 3 / 4);
    std::printf("studio model against engine (%s): largest difference %.4f dB\n", label.c_str(),
                largest);
  }
}

// Positions of the sweep: the first held at Minimum, the last at Maximum
// after the rise, and halfway in between. The rise is counted in the
// engine's own steps: at 96 kHz a design-rate edition still sweeps as at
// 44.1 kHz, and the 2008 engine steps its LFO for each channel.
TEST_F(Pictures, PositionsFollowTheSweep) {
  struct Case {
    std::string edition;
    double hostRate, engineRate;
  };
  const Case cases[] = {
      {"retained-gui", 44100, 44100},
      {"retained-gui", 96000, 44100},
      {"retained-headless", 48000, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition + " at " + std::to_string(int(c.hostRate)) + " Hz");
    ToolOutcome r = Tool(
        {"plot",         "--class",  c.edition,     "--rate",      std::to_string(int(c.hostRate)),
         "--set",        "Rate=1",   "--set",       "Minimum=300", "--set",
         "Maximum=1200", "--set",    "Depth=100",   "--set",       "Feedback=0",
         "--set",        "Stages=3", "--positions", "3",           "--csv",
         "p.csv"},
        true);
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = ParseTable(ReadWhole(w / "p.csv"));
    EXPECT_EQ(t.header,
              "hz,measured_db,model_db,measured_db_2,model_db_2,measured_db_3,model_db_3");
    const double sweeps[] = {300, 750, 1200};
    for (size_t k = 0; k < 3; k++) {
      SCOPED_TRACE(testing::Message() << "position " << k << " at " << sweeps[k] << " Hz");
      int compared = 0;
      for (const auto& row : t.rows) {
        ASSERT_EQ(row.size(), 7u);
        const double hz = std::stod(row[0]);
        const double want = PhaserDb(hz, c.hostRate, c.engineRate, sweeps[k], 1, 0, 3);
        if (want < -40) continue;
        compared++;
        ASSERT_NEAR(std::stod(row[1 + 2 * k]), want, 0.1) << hz << " Hz";
        ASSERT_NEAR(std::stod(row[2 + 2 * k]), want, 0.1) << hz << " Hz, the response model";
      }
      EXPECT_GT(compared, 300);
    }
  }

  // The 2008 edition, against its model: the notches climb from position
  // to position instead of the last falling back to Minimum.
  ToolOutcome r = Tool({"plot", "--class", "2008", "--set", "Rate=1", "--set", "Feedback=0",
                        "--set", "Stages=3", "--positions", "3", "--csv", "p.csv"},
                       true);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = ParseTable(ReadWhole(w / "p.csv"));
  double previousNotch = 0;
  for (size_t k = 0; k < 3; k++) {
    SCOPED_TRACE(testing::Message() << "2008 position " << k);
    std::vector<double> measured;
    for (const auto& row : t.rows) {
      ASSERT_EQ(row.size(), 7u);
      measured.push_back(std::stod(row[1 + 2 * k]));
      if (measured.back() < -20) continue;
      ASSERT_NEAR(std::stod(row[2 + 2 * k]), measured.back(), 0.035) << row[0] << " Hz";
    }
    const auto deepest = std::min_element(measured.begin(), measured.end()) - measured.begin();
    const double notch = std::stod(t.rows[size_t(deepest)][0]);
    EXPECT_GT(notch, previousNotch * 1.2);
    previousNotch = notch;
  }
}

// A feedback loop at the edge of stability rings past the measurement; the
// tool says so instead of passing the cut-off ripple off as the response.
TEST_F(Pictures, ResponseThatDoesNotDieAwayIsNoted) {
  struct Case {
    std::string feedback;
    bool rings;
  };
  for (const Case& c : {Case{"100", true}, Case{"98", false}, Case{"0", false}}) {
    SCOPED_TRACE("Feedback=" + c.feedback);
    ToolOutcome r = Tool({"plot", "--class", "retained-gui", "--set", "Depth=100", "--set",
                          "Feedback=" + c.feedback, "--csv", "r.csv"},
                         true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.rings ? "vortalis: note: Vortalis (Retained GUI) still rings 3.0 s after "
                               "the impulse; the measured curve shows where it was cut off\n"
                             : "");
  }
}

// The model hears what the saved state says the engine hears: table values
// for untouched controls, the 2008 edition's own defaults while its
// parameters rest at their minima, and its smoothed sweep record (one step
// from rest towards 20 Hz reaches 20 x 20 x 20 = 8000 Hz) rather than the
// value typed.
TEST_F(Pictures, ModelHearsWhatTheSavedStateSays) {
  using Settings = std::array<float, 6>;
  struct Case {
    std::string edition, className;
    std::vector<std::string> sets;
    Settings heard;
  };
  const Case cases[] = {
      {"retained-gui", "Vortalis (Retained GUI)", {}, {30, 30, 300, 1000, 0.1f, 5}},
      {"retained-headless",
       "Vortalis (Retained Headless)",
       {"Depth=100", "Stages=2"},
       {100, 30, 300, 1000, 0.1f, 2}},
      {"2008", "Vortalis (2008)", {}, {100, 70, 440, 1600, 0, 5}},
      {"2008", "Vortalis (2008)", {"Feedback=20", "Stages=3"}, {100, 20, 440, 1600, 0, 3}},
      {"2008", "Vortalis (2008)", {"Minimum=20", "Depth=0"}, {0, 70, 8000, 1600, 0, 5}},
      {"studio", "Vortalis (Studio)", {}, {50, 30, 300, 1600, 0.5f, 6}},
      {"studio", "Vortalis (Studio)", {"Stages=11", "Rate=2"}, {50, 30, 300, 1600, 2, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition + " with " + std::to_string(c.sets.size()) + " settings");
    std::vector<std::string> args = {"render", "-q",      "--generate", "noise",       "--length",
                                     "0.01",   "--class", c.edition,    "--state-out", "s.bin"};
    for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
    args.push_back("out.wav");
    ToolOutcome r = Tool(args, true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadWhole(w / "s.bin");
    const std::vector<uint8_t> state(bytes.begin(), bytes.end());
    auto model = velkin::tool::ResponseModel::Of(c.className, state, 44100);
    ASSERT_OK(model);
    ASSERT_TRUE(model->has_value());
    EXPECT_EQ((*model)->Heard(), c.heard);
  }

  const std::vector<uint8_t> state(std::string_view("VELKIN").begin(),
                                   std::string_view("VELKIN").end());
  auto foreign = velkin::tool::ResponseModel::Of("Some Other Phaser", state, 44100);
  ASSERT_OK(foreign);
  EXPECT_FALSE(foreign->has_value());
  EXPECT_FALSE(velkin::tool::ResponseModel::Of("Vortalis (2008)", state, 44100).has_value());
}

TEST_F(Pictures, PlotPictureHasItsLayoutSize) {
  ToolOutcome r = Tool({"plot", "--class", "retained-headless", "--positions", "2", "p.png"}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto img = velkin::pngdump::ReadPNG((w / "p.png").string());
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->rect.Dx(), 1200);
  EXPECT_GT(img->rect.Dy(), 500);
  EXPECT_EQ(w.Files(), (std::set<std::string>{"p.png"}));
}

// Each mistake costs one line on standard error, the documented exit
// status, and no file at all.
TEST_F(Pictures, MistakesLeaveNoFiles) {
  WriteTone(w / "tone.wav", 44100, 1, 0.2, 440, 0, 0.5);
  WriteTone(w / "empty.wav", 44100, 1, 0, 440, 0, 0.5);
  { std::ofstream(w / "notes.txt") << "not audio\n"; }
  fs::create_directory(w / "folder.png");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole line; a trailing '*' matches any rest
    int status;
    bool withBundle = false;
  };
  const std::string unknownClass =
      "vortalis: unknown class \"chorus\" (classes: Vortalis, Vortalis (Retained GUI), Vortalis "
      "(Retained Headless), Vortalis (2008), Vortalis (Studio); editions: archive, "
      "retained-gui, retained-headless, 2008, studio)";
  const std::vector<Case> cases = {
      {{"spectrogram", "missing.wav", "s.png"},
       "vortalis: missing.wav: No such file or directory",
       1},
      {{"spectrogram", "notes.txt", "s.png"}, "vortalis: notes.txt: not an audio file (*", 1},
      {{"spectrogram", "empty.wav", "s.png"}, "vortalis: empty.wav: no samples", 1},
      {{"spectrogram", "tone.wav", "nodir/s.png"},
       "vortalis: nodir/s.png: cannot write: No such file or directory",
       1},
      {{"spectrogram", "tone.wav", "folder.png"},
       "vortalis: folder.png: cannot write: is a directory",
       1},
      {{"spectrogram", "tone.wav", "s.jpg"},
       "vortalis: s.jpg: the picture is written as PNG (use .png)",
       1},
      {{"spectrogram", "tone.wav"}, "vortalis: spectrogram: expected INPUT OUTPUT.png", 2},
      {{"spectrogram", "--floor", "-60", "tone.wav", "s.png"},
       "vortalis: spectrogram: unknown option --floor (see vortalis help)",
       2},
      {{"render", "--spectrogram", "nodir/s.png", "tone.wav", "o.wav"},
       "vortalis: nodir/s.png: cannot write: No such file or directory",
       1,
       true},
      {{"render", "--spectrogram", "s.gif", "tone.wav", "o.wav"},
       "vortalis: s.gif: the picture is written as PNG (use .png)",
       1,
       true},
      {{"render", "--class", "chorus", "--spectrogram", "s.png", "tone.wav", "o.wav"},
       unknownClass,
       1,
       true},
      {{"render", "--spectrogram", "s.png", "tone.wav", "nodir/o.wav"},
       "vortalis: nodir/o.wav: cannot write: No such file or directory",
       1,
       true},
      {{"render", "--spectrogram", "o.wav", "tone.wav", "o.wav"},
       "vortalis: render: --spectrogram names the audio output",
       2,
       true},
      {{"plot", "--class", "chorus", "p.png"}, unknownClass, 1, true},
      {{"plot", "--class", "chorus", "--csv", "p.csv"}, unknownClass, 1, true},
      {{"plot", "nodir/p.png"},
       "vortalis: nodir/p.png: cannot write: No such file or directory",
       1,
       true},
      {{"plot", "--csv", "nodir/p.csv"},
       "vortalis: nodir/p.csv: cannot write: No such file or directory",
       1,
       true},
      {{"plot", "p.svg"}, "vortalis: p.svg: the picture is written as PNG (use .png)", 1, true},
      {{"plot", "--set", "Speed=3", "p.png"},
       "vortalis: --set Speed=3: unknown parameter \"Speed\" (parameters: Depth, Feedback, "
       "Minimum, Maximum, Rate, Stages, Program)",
       1,
       true},
      {{"plot", "--set", "Depth=150 %", "p.png"},
       "vortalis: --set Depth=150 %: \"150 %\" is outside the range of Depth (0 to 100 %)",
       1,
       true},
      {{"plot", "--state-in", "none.state", "p.png"},
       "vortalis: none.state: No such file or directory",
       1,
       true},
      {{"plot", "--state-in", "notes.txt", "p.png"},
       "vortalis: notes.txt: Vortalis refuses this state (saved by another class, or not a "
       "state)",
       1,
       true},
      {{"plot", "--class", "retained-gui", "--set", "Rate=0", "--positions", "3", "p.png"},
       "vortalis: --positions 3: the sweep of Vortalis (Retained GUI) stands still (Rate *",
       1,
       true},
      {{"plot", "--positions", "0", "p.png"},
       "vortalis: --positions \"0\": expected 1 to 16",
       2,
       true},
      {{"plot", "--bundle", "nowhere.vst3", "p.png"},
       "vortalis: bundle nowhere.vst3: no such file or directory",
       1},
      {{"plot"}, "vortalis: plot: expected one OUTPUT", 2, true},
      {{"plot", "a.png", "b.png"}, "vortalis: plot: expected one OUTPUT", 2, true},
  };
  const std::set<std::string> before = w.Files();
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    ToolOutcome r = Tool(c.args, c.withBundle);
    EXPECT_EQ(r.status, c.status);
    ExpectOneLineMistake(r, c.err);
    EXPECT_EQ(w.Files(), before);
  }
}

}  // namespace
