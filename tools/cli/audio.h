// Audio in and out of the tool: files through libsndfile or a generated
// demo signal in, and output written to a temporary file beside the target
// that only a successful render renames into place.
//
// Threads: [main thread], the tool's only one; the signal handler that
// CleanUpOnSignals installs reads the temporary files' names lock-free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace velkin::tool {

class Source {
 public:
  virtual ~Source() = default;
  virtual int32_t Channels() const = 0;
  virtual double Rate() const = 0;
  // Total frames, or -1 when the source cannot tell.
  virtual int64_t Frames() const = 0;
  // Reads up to n frames, channel c into out[c]; fewer only at the end.
  [[nodiscard]] virtual Result<int32_t> Read(float* const* out, int32_t n) = 0;
};

// An audio file. Errors: "%s: %s" (the system's reason, e.g. no such file),
// "%s: is a directory", "%s: not an audio file (%s)" (libsndfile's reason).
[[nodiscard]] Result<std::unique_ptr<Source>> OpenFile(const std::string& path);

// A stereo demo signal: "noise" (white noise at -12 dBFS) or "chord"
// (three sawtooth voices of A minor), the same samples on every run.
std::unique_ptr<Source> Generate(const std::string& kind, double rate, int64_t frames);

// Removes the temporary files still open when the process is interrupted.
void CleanUpOnSignals();

// A file that appears at its path only when committed: until then the data
// goes to a hidden temporary file in the same folder, which is removed if
// the object is destroyed first (or the process is interrupted).
class PendingFile {
 public:
  // Error: "%s: cannot write: %s" (the system's reason).
  [[nodiscard]] static Result<std::unique_ptr<PendingFile>> Create(const std::string& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the file and renames it into place. Error: "%s: %s".
  [[nodiscard]] Error Commit();
  // Closes the descriptor only (when another owner such as libsndfile
  // closes it).
  void ForgetFd() { fd_ = -1; }

 private:
  PendingFile() = default;
  std::string path_, temp_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

// Writes bytes to path through a PendingFile.
[[nodiscard]] Error WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file. Error: "%s: %s".
[[nodiscard]] Result<std::vector<uint8_t>> ReadFile(const std::string& path);

class Sink {
 public:
  // The format follows the extension of path (.wav, .flac, .aiff, .aif,
  // .w64, .caf); bits 16 or 24 give integer samples (clipped), 32 floats;
  // 0 picks the format's default (float, or 24 for FLAC).
  // Errors: "%s: unknown output format (use .wav, .flac, .aiff, .w64 or .caf)",
  // "%s: %d-bit samples are not possible in this format", "%s: cannot write: %s".
  [[nodiscard]] static Result<std::unique_ptr<Sink>> Create(const std::string& path,
                                                            int32_t channels, double rate,
                                                            int bits);
  ~Sink();
  [[nodiscard]] Error Write(const float* const* channels, int32_t n);
  // Finishes the file and puts it in place.
  [[nodiscard]] Error Commit();

 private:
  Sink() = default;
  std::unique_ptr<PendingFile> file_;
  void* snd_ = nullptr;  // SNDFILE*
  int32_t channels_ = 0;
  [[nodiscard]] Error Flush();
  static constexpr int32_t kFlushFrames = 8192;
  std::vector<float> interleaved_;  // pending_ frames not yet written
  int32_t pending_ = 0;
};

}  // namespace velkin::tool
