// A frequency-domain model of the phaser engine that is running, for the
// editor's response screen and the command-line tool: the magnitude response
// at one point of the sweep, and the sweep frequency itself. It reads nothing
// but its arguments; Heard and ModelOf (response_of.h) take them from a live
// processor. [any thread]
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace vortalis {

// Which engine the model reproduces, and at which rates.
struct ModelSetup {
  double hostRate = 0;            // the host's sample rate; 0 before the first initialization
  bool designAtHostRate = false;  // the released engine runs at the host rate (else 44100 Hz)
  bool early = false;             // the 2008 engine: its chain arrangement, gain and clipping
};

// The response at one point of the sweep.
struct Response {
  double coefficient = 0;  // the all-pass coefficient c
  double depth = 0;        // Depth / 100
  double feedback = 0;     // Feedback / 100
  double gain = 1;         // output gain: 1.1 for the 2008 engine
  int32_t stages = 0;      // Stages rounded, ties to even
  double rate = 0;         // the rate the model's filter runs at, Hz
  bool early = false;      // the 2008 chain arrangement

  // The level in dB of an output channel (0 first, 1 second) at a frequency
  // in Hz; -180 for full cancellation. Frequencies above half the model rate
  // are evaluated at half the rate.
  //
  // The 2008 engine runs one chain for the first and then the second channel
  // of every frame, so the two channels of a centred (equal in both) signal
  // sound different: each hears the chain's response at the frequency and at
  // its image half the chain rate away, mixed in its own proportion. The
  // level given is that of the channel asked for, up to half the frame rate.
  double Decibels(double frequency, int channel = 0) const;

  // A frequency's point z = e^(-iω) on the unit circle at this response's
  // rate, with the frequency limited as Decibels limits it. It depends on
  // the rate and the chain arrangement only, so a caller that evaluates the
  // same frequencies frame after frame computes the points once and keeps
  // them while those stay.
  struct Tone {
    double re = 1;
    double im = 0;
  };
  Tone ToneAt(double frequency) const;

  // The level in dB of an output channel at a point from ToneAt; the same
  // as Decibels at the point's frequency.
  double Decibels(const Tone& z, int channel = 0) const;

  // The all-pass chain's transfer for a coefficient c at z = e^(-iω).
  std::complex<double> Cascade(std::complex<double> c, std::complex<double> z) const;
};

// The host rate with 0 read as 44100 Hz.
double HostRateOf(const ModelSetup& setup);

// The rate the engine's coefficients are designed against.
double EngineRate(const ModelSetup& setup);

// The sweep frequency in Hz for settings (depth %, feedback %, minimum Hz,
// maximum Hz, rate Hz, stages) at an LFO phase.
double Sweep(const ModelSetup& setup, const std::array<float, 6>& settings, uint32_t phase);

// The response for settings at an LFO phase.
Response ResponseAt(const ModelSetup& setup, const std::array<float, 6>& settings, uint32_t phase);

}  // namespace vortalis
