/*
 * Reads and writes audio for a command-line tool, and keeps unfinished output from appearing under
 * its final name. Samples come from a libsndfile file or a generated signal, both behind Source
 * and delivered as one array per channel. Sink interleaves such arrays, gathers them and writes
 * them through libsndfile into a PendingFile, a hidden temporary beside the target. Commit renames
 * it into place; destroying it uncommitted deletes it. A small global table of temporary names
 * lets the signal handler delete them too, once CleanUpOnSignals has installed it.
 */
#include "cli/audio.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <utility>

#include "base/format.h"

namespace velkin::tool {

namespace {

std::string SysError(int err) {
  return std::strerror(err);
}

// ---- files ----------------------------------------------------------------

class FileSource final : public Source {
 public:
  // Takes ownership of snd, which the destructor closes.
  FileSource(SNDFILE* snd, const SF_INFO& info, std::string path)
      : snd_(snd), info_(info), path_(std::move(path)) {}
  ~FileSource() override { sf_close(snd_); }
  int32_t Channels() const override { return info_.channels; }
  double Rate() const override { return info_.samplerate; }
  int64_t Frames() const override { return info_.frames >= 0 ? info_.frames : -1; }

  // Fills out with up to n frames, one array per channel. Fewer than n means the end was reached,
  // and 0 means nothing was left. The buffer only grows, so blocks of a steady size allocate once.
  [[nodiscard]] Result<int32_t> Read(float* const* out, int32_t n) override {
    size_t ch = size_t(info_.channels);
    if (buf_.size() < size_t(n) * ch) buf_.resize(size_t(n) * ch);
    int32_t done = 0;
    while (done < n) {
      sf_count_t got = sf_readf_float(snd_, buf_.data() + size_t(done) * ch, n - done);
      if (got <= 0) {
        // libsndfile returns 0 both at the end and on failure, so its error state tells the two
        // apart.
        if (sf_error(snd_) != SF_ERR_NO_ERROR) {
          return std::unexpected(Errorf("%s: read: %s", path_, sf_strerror(snd_)));
        }
        break;
      }
      done += int32_t(got);
    }
    for (int32_t i = 0; i < done; i++) {
      for (size_t c = 0; c < ch; c++) out[c][i] = buf_[size_t(i) * ch + c];
    }
    return done;
  }

 private:
  SNDFILE* snd_;
  SF_INFO info_;
  std::string path_;
  std::vector<float> buf_;
};

// ---- generated signals ----------------------------------------------------

class Generator final : public Source {
 public:
  Generator(std::string kind, double rate, int64_t frames)
      : kind_(std::move(kind)), rate_(rate), frames_(frames) {}
  int32_t Channels() const override { return 2; }
  double Rate() const override { return rate_; }
  int64_t Frames() const override { return frames_; }

  // Both signals depend only on the frame position or the count of earlier draws, so the output is
  // the same however it is split into blocks. Any kind other than "noise" gives the chord.
  [[nodiscard]] Result<int32_t> Read(float* const* out, int32_t n) override {
    int32_t count = int32_t(std::min<int64_t>(n, frames_ - pos_));
    for (int32_t i = 0; i < count; i++, pos_++) {
      if (kind_ == "noise") {
        out[0][i] = 0.25f * Uniform();
        out[1][i] = 0.25f * Uniform();
      } else {
        // A minor triad of naive sawtooths, spread a little between channels.
        static constexpr double kVoiceHz[3] = {110.0, 130.8127826502993, 164.81377845643496};
        double l = 0, r = 0;
        for (int v = 0; v < 3; v++) {
          double t = double(pos_) * kVoiceHz[v] / rate_;
          double saw = 2.0 * (t - std::floor(t)) - 1.0;
          // The highest voice is halved on the left and the lowest on the right. Each side
          // therefore peaks at no more than 2.5, which the factor 0.15 brings to 0.375.
          l += saw * (v == 2 ? 0.5 : 1.0);
          r += saw * (v == 0 ? 0.5 : 1.0);
        }
        out[0][i] = float(0.15 * l);
        out[1][i] = float(0.15 * r);
      }
    }
    return std::max(count, 0);
  }

 private:
  // A fixed-seed xorshift generator: identical output on every machine.
  float Uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The shift keeps the top 53 bits, as many as a double holds exactly. Dividing by 2 to the
    // 53rd and doubling gives 0 to 2, then the range moves to -1 to 1.
    return float(double(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0);
  }
  std::string kind_;
  double rate_;
  int64_t frames_;
  int64_t pos_ = 0;
  // Must not be zero: xorshift would then give zero for ever.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// ---- temporary files removed on interruption -----------------------------

constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;
// Fixed arrays, because a signal handler must not allocate or touch a string that may be half
// changed.
std::array<std::array<char, kPathMax>, kSlots> tempPaths{};
std::array<std::atomic<bool>, kSlots> tempUsed{};

// Returns -1 when the path does not fit or all slots are taken. The file can still be used then,
// but a signal will not remove it. The slot is marked used before its name is copied, so Create
// holds the cleanup signals back in its thread during the call.
int ClaimSlot(const std::string& path) {
  if (path.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; i++) {
    bool expected = false;
    if (tempUsed[size_t(i)].load() ||
        !tempUsed[size_t(i)].compare_exchange_strong(expected, true)) {
      continue;
    }
    std::memcpy(tempPaths[size_t(i)].data(), path.c_str(), path.size() + 1);
    return i;
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) tempUsed[size_t(slot)].store(false);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Uses only calls permitted in a signal handler. Restoring the default action and raising the
// signal again lets the process end by that signal, so its parent sees the true cause.
extern "C" void OnSignal(int sig) {
  for (int i = 0; i < kSlots; i++) {
    if (tempUsed[size_t(i)].load()) unlink(tempPaths[size_t(i)].data());
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
// result is 0644.
mode_t FileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Result<std::unique_ptr<Source>> OpenFile(const std::string& path) {
  // The checks before sf_open give the system's own reason for a missing or unreadable file,
  // leaving the later message to files that are not audio.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::unexpected(Errorf("%s: %s", path, SysError(errno)));
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(Errorf("%s: is a directory", path));
  if (access(path.c_str(), R_OK) != 0) {
    return std::unexpected(Errorf("%s: %s", path, SysError(errno)));
  }
  SF_INFO info{};
  SNDFILE* snd = sf_open(path.c_str(), SFM_READ, &info);
  if (!snd) {
    // With no handle, sf_strerror describes the failed open. The text is fitted into a longer
    // message: "Read failed." would become "read failed".
    std::string why = sf_strerror(nullptr);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return std::unexpected(Errorf("%s: not an audio file (%s)", path, why));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(snd);
    return std::unexpected(Errorf("%s: not an audio file (no channels)", path));
  }
  return std::unique_ptr<Source>(new FileSource(snd, info, path));
}

std::unique_ptr<Source> Generate(const std::string& kind, double rate, int64_t frames) {
  return std::make_unique<Generator>(kind, rate, frames);
}

void CleanUpOnSignals() {
  for (int sig : kCleanupSignals) signal(sig, OnSignal);
}

Result<std::unique_ptr<PendingFile>> PendingFile::Create(const std::string& path) {
  std::unique_ptr<PendingFile> f(new PendingFile);
  f->path_ = path;
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return std::unexpected(Errorf("%s: cannot write: is a directory", path));
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(Errorf("%s: cannot write: is a directory", path));
  }
  // The temporary lies in the target's directory, so the rename stays within one file system and
  // replaces the target in one step. "out/a.wav" gives "out/.a.wav.part-" and six characters
  // chosen by mkstemp.
  std::string temp = dir + "." + base + ".part-XXXXXX";
  // The file's name is known only once mkstemp has made it. The cleanup
  // signals wait until a slot holds that name, so an interruption at any
  // moment finds every temporary file that exists.
  const sigset_t held = CleanupSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  const int fd = mkstemp(temp.data());
  // Saved at once, since the calls that follow may change errno.
  const int err = errno;
  if (fd >= 0) f->slot_ = ClaimSlot(temp);
  // Restores the earlier mask instead of unblocking, so signals the caller had blocked stay
  // blocked. A cleanup signal that arrived meanwhile is delivered now and finds the slot filled.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return std::unexpected(Errorf("%s: cannot write: %s", path, SysError(err)));
  // mkstemp makes the file private to its owner; this gives it the permissions of an ordinarily
  // created file.
  fchmod(fd, FileMode());
  f->temp_ = temp;
  f->fd_ = fd;
  return f;
}

// The slot is released last, so a signal during the deletion still finds the name.
PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  ReleaseSlot(slot_);
}

Error PendingFile::Commit() {
  if (fd_ >= 0) {
    int fd = fd_;
    // Cleared before closing, so the destructor does not close the descriptor a second time if
    // close reports an error.
    fd_ = -1;
    // close can report a write error that was delayed until now. Returning here leaves the old
    // target untouched, and the destructor removes the temporary.
    if (close(fd) != 0) return Errorf("%s: %s", path_, SysError(errno));
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0) return Errorf("%s: %s", path_, SysError(errno));
  committed_ = true;
  return Error();
}

Error WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  auto f = PendingFile::Create(path);
  if (!f) return f.error();
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    ssize_t n = write((*f)->Fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("%s: %s", path, SysError(errno));
    }
    done += size_t(n);
  }
  return (*f)->Commit();
}

Result<std::vector<uint8_t>> ReadFile(const std::string& path) {
  struct stat st {};
  // Opening a directory for reading succeeds and only read fails, so it is refused here. If stat
  // itself fails, open reports the reason.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(Errorf("%s: is a directory", path));
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Errorf("%s: %s", path, SysError(errno)));
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may change errno before the message is built.
      int err = errno;
      close(fd);
      return std::unexpected(Errorf("%s: %s", path, SysError(err)));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  close(fd);
  return out;
}

// ---- output ----------------------------------------------------------------

Result<std::unique_ptr<Sink>> Sink::Create(const std::string& path, int32_t channels, double rate,
                                           int bits) {
  // The extension chooses the format, in any letter case. A dot before the last slash does not
  // count: "take.1/out" has no extension.
  std::string ext;
  if (size_t dot = path.find_last_of('.');
      dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  int major = 0;
  if (ext == "wav" || ext == "wave") major = SF_FORMAT_WAV;
  if (ext == "aif" || ext == "aiff" || ext == "aifc") major = SF_FORMAT_AIFF;
  if (ext == "flac") major = SF_FORMAT_FLAC;
  if (ext == "w64") major = SF_FORMAT_W64;
  if (ext == "caf") major = SF_FORMAT_CAF;
  if (major == 0) {
    return std::unexpected(
        Errorf("%s: unknown output format (use .wav, .flac, .aiff, .w64 or .caf)", path));
  }
  // Zero asks for the format's default: 24 bits for FLAC, which has no float samples, and 32-bit
  // float for the others.
  if (bits == 0) bits = major == SF_FORMAT_FLAC ? 24 : 32;
  int sub = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = int(std::lround(rate));
  info.format = major | sub;
  // Checked before the temporary is created, so an impossible pair such as FLAC with 32 bits fails
  // without touching the disk.
  if (!sf_format_check(&info)) {
    return std::unexpected(
        Errorf("%s: %d-bit samples are not possible in this format", path, bits));
  }

  std::unique_ptr<Sink> s(new Sink);
  auto file = PendingFile::Create(path);
  if (!file) return std::unexpected(file.error());
  s->file_ = std::move(*file);
  // SF_FALSE leaves the descriptor to the PendingFile, which closes it after libsndfile has
  // finished with it.
  SNDFILE* snd = sf_open_fd(s->file_->Fd(), SFM_WRITE, &info, SF_FALSE);
  if (!snd) {
    return std::unexpected(Errorf("%s: cannot write: %s", path, sf_strerror(nullptr)));
  }
  s->snd_ = snd;
  s->channels_ = channels;
  // The PEAK chunk of float files carries the time of writing; without it
  // two renders of the same input are byte for byte the same.
  sf_command(snd, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Samples beyond full scale are held at the limit when converted to integers instead of wrapping
  // round to the opposite sign.
  sf_command(snd, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return s;
}

// Without a Commit, frames still gathered are dropped and file_ then deletes the temporary. The
// handle must close first, as it still writes through file_'s descriptor.
Sink::~Sink() {
  if (snd_) sf_close(static_cast<SNDFILE*>(snd_));
}

Error Sink::Write(const float* const* channels, int32_t n) {
  size_t ch = size_t(channels_);
  // New frames go behind those still waiting: with 2 channels and 100 pending frames, the first
  // new sample lands at index 200.
  size_t at = size_t(pending_) * ch;
  if (interleaved_.size() < at + size_t(n) * ch) interleaved_.resize(at + size_t(n) * ch);
  for (int32_t i = 0; i < n; i++) {
    for (size_t c = 0; c < ch; c++) interleaved_[at + size_t(i) * ch + c] = channels[c][i];
  }
  pending_ += n;
  // Small blocks are gathered: one library call per block of one frame
  // would cost more than the plug-in.
  return pending_ >= kFlushFrames ? Flush() : Error();
}

Error Sink::Flush() {
  auto* snd = static_cast<SNDFILE*>(snd_);
  if (pending_ > 0 && sf_writef_float(snd, interleaved_.data(), pending_) != pending_) {
    return Errorf("%s: write: %s", file_->Path(), sf_strerror(snd));
  }
  pending_ = 0;
  return Error();
}

// Call it once, after the last Write. The order matters: gathered frames go out first, then
// sf_close completes the file, and only then is it renamed into place.
Error Sink::Commit() {
  if (Error err = Flush()) return err;
  // Taken out of snd_ so that the destructor does not close the handle again, whatever happens
  // below.
  auto* snd = static_cast<SNDFILE*>(std::exchange(snd_, nullptr));
  sf_write_sync(snd);
  // The error and its text are fetched before sf_close, which makes the handle invalid.
  int err = sf_error(snd);
  std::string why = err ? sf_strerror(snd) : "";
  if (sf_close(snd) != 0 && !err) {
    err = 1;
    why = "close failed";
  }
  if (err) return Errorf("%s: write: %s", file_->Path(), why);
  return file_->Commit();
}

}  // namespace velkin::tool
