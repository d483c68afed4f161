// Spectrograms of audio as PNG pictures: time across, a logarithmic
// frequency axis upwards, the level in dBFS as a perceptual colour (dark
// violet for quiet, pale yellow for loud), with labelled axes and a colour
// bar, drawn with the panel toolkit's canvas. [main thread]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "cli/options.h"

namespace velkin::tool {

// Audio held in memory for analysis: channels of equal length.
struct Recording {
  double rate = 0;
  std::vector<std::vector<float>> channels;
  int64_t Frames() const { return channels.empty() ? 0 : int64_t(channels[0].size()); }
};

// Reads a whole audio file. Errors as OpenFile's, and "%s: no samples".
[[nodiscard]] Result<Recording> ReadRecording(const std::string& path);

// Where things are in a spectrogram picture, in pixels with (0, 0) at the
// top-left corner of the picture.
struct SpectrogramLayout {
  int width = 0, height = 0;                       // the picture
  int plotX = 0, plotY = 0, plotW = 0, plotH = 0;  // the coloured area
  double lowHz = 0, highHz = 0;                    // frequencies at its bottom and top edges
  double seconds = 0;                              // time at its right edge (0 at the left)
  double floorDb = 0, topDb = 0;                   // the levels of the colour map's ends

  // The vertical pixel coordinate of a frequency (rows grow downwards; row
  // r covers r .. r + 1, so the row showing hz is floor of this).
  double Y(double hz) const;
  // The horizontal pixel coordinate of a time in seconds.
  double X(double seconds) const;
};

// The layout for audio of the given length at a sample rate: 20 Hz up to
// 20 kHz, or up to half the rate when that is lower.
SpectrogramLayout LayoutSpectrogram(double rate, double seconds);

// The colour map: t from 0 (quiet) to 1 (loud), opaque, its brightness
// rising with t.
image::Color Magma(double t);

// Draws the spectrogram of rec (the mean power of its channels, Hann-windowed
// frames overlapping by at least three quarters) with a title line.
image::RGBA DrawSpectrogram(const Recording& rec, const std::string& title);

// Accumulates what a render writes, for a spectrogram of it afterwards.
class RecordingTap {
 public:
  RecordingTap(double rate, int32_t channels);
  void Add(const float* const* channels, int32_t n);
  const Recording& Get() const { return rec_; }

 private:
  Recording rec_;
};

[[nodiscard]] Error RunSpectrogram(const SpectrogramOptions& opts);

}  // namespace velkin::tool
