// An independent, deliberately plain model of the phaser's sound: both
// engines and the processor's per-block behaviour (control changes from the
// host, automation and the editor, restored custom state, initialization and
// block processing), written directly from the formulas with every rounding
// point spelled out. It shares no code with the product so that the two can
// be compared bit for bit. Single-threaded and unoptimised on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vortalis::reference {

// Rounds to single precision exactly here.
float f32(double v);

float lfoValue(uint32_t phase);
double phaseSoftClip(float sample);

using settings = std::array<float, 6>;

struct releasedEngine {
  std::array<std::array<float, 5>, 2> memory{};
  std::array<float, 2> lastOutput{};  // each channel's fed-back chain output
  float rate = 0;
  float minimum = 0, maximum = 0, depth = 0, feedback = 0;
  int stages = 0;
  uint32_t phase = 0, step = 0;

  void configure(const settings& s);
  float coefficient();
  float sample(int ch, float input, float c);
};

struct engine2008 {
  std::array<float, 14> memory{};
  uint32_t phase = 0, step = 0;
  float minimum = 0, maximum = 0, depth = 0, feedback = 0;
  int stages = 0;
  float lastWet = 0;

  void configure(const settings& s);
  float sample(float input);
  float cascade(double x, double c);
};

// A control's mapping between normalized and plain values (linear, or
// logarithmic with a curve factor).
struct controlRange {
  double min = 0, max = 1, factor = 0;
  double normalize(double plain) const;
  double denormalize(double normalized) const;
};

// The released engine's own mapping of a control value.
float releasedPlain(uint32_t id, float normalized);

// The 2008 smoothed frequency record, single-threaded.
struct frequencyRecord {
  uint64_t history = 0;
  struct edit {
    uint64_t history;
    float value;
  };
  std::optional<edit> direct;

  float first() const;
  float second() const;
  std::optional<float> validEdit() const;
  float plain() const;
  void setDirect(float value);
  void smooth(float target);
};

uint64_t packHistory(float first, float second);

// The processor of one edition (0 archive, 1 retainedGUI, 2 retainedHost,
// 3 archive2008) as seen from outside.
class model {
 public:
  explicit model(int edition);

  // False (and nothing changed) for an invalid rate.
  bool initialize(double rate);

  // A host automation point as the bridge applies it: the parameter takes the
  // value, then the processor hears about it (finite values, clamped).
  void automation(uint32_t id, double value);
  // A controller-side change: the host stores the value, then tells the
  // processor.
  void controller(uint32_t id, double value);
  // The archive edition's Rate knob.
  void setArchiveRate(double normalized);
  // The editor's exact edit of a 2008 sweep frequency.
  void editFrequency2008(uint32_t id, double normalized);
  // A custom-state payload that the product accepted.
  void restore(uint8_t mask, uint32_t archiveRateBits,
               const std::array<std::pair<uint64_t, float>, 2>& records);

  // One ProcessAudio call over channel views (in place allowed).
  void process(std::span<const std::span<float>> inputs, std::span<const std::span<float>> outputs);

  double normalized(uint32_t id) const { return normalized_[id]; }
  uint32_t touched() const { return touched_; }
  uint32_t archiveRateBits() const { return archiveRate_; }
  uint32_t publishedPhase() const { return phase_; }
  double hostRate() const { return hostRate_; }
  const frequencyRecord& record(int i) const { return records_[static_cast<size_t>(i)]; }
  const releasedEngine& engine() const { return engine_; }
  const engine2008& engine08() const { return engine08_; }
  settings settings2008() const;

 private:
  void setNormalized(uint32_t id, double v);
  void changed(uint32_t id, double normalized);
  void react(uint32_t id, double normalized);
  void publish(uint32_t id);
  void updateSettings();

  int edition_;
  std::array<controlRange, 6> ranges_;
  std::array<double, 6> normalized_{};
  std::array<double, 6> reported_{};  // what each control showed before its latest change
  std::array<float, 6> defaultNormalized_{};
  std::array<float, 6> lastNormalized_{};
  uint32_t lastTouched_ = 0;
  uint32_t touched_ = 0;
  uint32_t archiveRate_ = 0;
  uint32_t phase_ = 0;
  double hostRate_ = 0;
  std::array<frequencyRecord, 2> records_;
  releasedEngine engine_;
  engine2008 engine08_;
};

}  // namespace vortalis::reference
