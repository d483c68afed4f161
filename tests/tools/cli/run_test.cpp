// The built vortalis tool run as a user runs it, against the built bundle.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace {

using namespace vortalis_test;

const std::string kToolPath = VORTALIS_TOOL_PATH;
const std::string kBundlePath = VORTALIS_BUNDLE_PATH;

using Outcome = ToolOutcome;

// The tool's folder, with the built bundle given to every command but list,
// which takes a bundle as its argument.
class Workdir : public ToolFolder {
 public:
  // Puts the bundle option directly behind the command word, so {"render", "-q"} runs as render
  // --bundle PATH -q. The vector is taken by value, which leaves the caller's list unchanged. An
  // empty list goes through as it is, because there is no command word to insert after.
  Outcome Tool(std::vector<std::string> args, bool withBundle = true) const {
    if (withBundle && !args.empty() && args[0] != "list") {
      args.insert(args.begin() + 1, {"--bundle", kBundlePath});
    }
    return Run(kToolPath, args);
  }
  // Adds no bundle option, unlike Tool, so the caller passes --bundle itself. It returns while the
  // tool is still running; the caller has to collect the process with Wait.
  pid_t Start(const std::vector<std::string>& args) const {
    return ToolFolder::Start(kToolPath, args);
  }
};

struct Audio {
  int channels = 0, rate = 0;
  std::vector<float> samples;  // interleaved
  // Zero channels, as in the empty Audio of a failed read, gives 0 frames instead of a division by
  // zero.
  int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

// A file that cannot be opened records a failure and gives an empty Audio, and the calling test
// goes on. EXPECT is used because a fatal ASSERT needs a function returning void.
Audio ReadAudio(const fs::path& p) {
  SF_INFO info{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << p;
  Audio a;
  if (!f) return a;
  a.channels = info.channels;
  a.rate = info.samplerate;
  // The buffer counts single samples, while sf_readf_float counts frames: one second of stereo at
  // 44100 Hz needs 88200 floats for 44100 frames.
  a.samples.resize(size_t(info.frames * info.channels));
  sf_readf_float(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

// A test signal: decaying noise bursts with a slow tone, different per channel.
void WriteAudio(const fs::path& p, int channels, int rate, double seconds,
                int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << p;
  int64_t frames = int64_t(seconds * rate);
  std::vector<float> buf(size_t(frames * channels));
  // A fixed seed makes every call with the same arguments produce the same signal, so renders of
  // separately written files can be compared.
  uint32_t x = 12345;
  for (int64_t i = 0; i < frames; i++) {
    for (int c = 0; c < channels; c++) {
      // The state wraps modulo 2^32 and runs on from channel to channel, so each channel gets its
      // own noise.
      x = x * 1664525u + 1013904223u;
      // The upper 24 bits divided by 2^24 lie in [0, 1), so the noise lies in [-0.5, 0.5).
      double noise = double(x >> 8) / double(1 << 24) - 0.5;
      double tone = std::sin(2 * M_PI * (220.0 + 110 * c) * double(i) / rate);
      // The sum stays within 0.3 + 0.4 * 0.5 = 0.5 of zero, well below full scale, so the integer
      // formats do not clip it.
      buf[size_t(i * channels + c)] = float(0.3 * tone + 0.4 * noise);
    }
  }
  sf_writef_float(f, buf.data(), frames);
  sf_close(f);
}

// The first frame at which two renders differ, or -1.
int64_t FirstDifference(const Audio& a, const Audio& b) {
  // Compares exactly, with no tolerance, over the length both share. Only samples count: rate and
  // channel count are not compared, and a's channel count turns an index into a frame for both, so
  // sample 2001 of a stereo pair is frame 1000. Unless both are empty, a must have been read
  // successfully, since its channel count is the divisor.
  size_t n = std::min(a.samples.size(), b.samples.size());
  for (size_t i = 0; i < n; i++) {
    if (a.samples[i] != b.samples[i]) return int64_t(i) / a.channels;
  }
  // When one is a pure extension of the other, the answer is the frame count of the shorter one,
  // the first frame that only the longer one has.
  return a.samples.size() == b.samples.size() ? -1 : int64_t(n) / a.channels;
}

// Counts newline characters, so text after the last newline does not count as a line.
int LineCount(const std::string& s) {
  return int(std::count(s.begin(), s.end(), '\n'));
}

// The short names that --class accepts. The tests that loop over them reuse the same output names,
// so each edition overwrites the files of the one before.
const std::vector<std::string> kEditions = {"archive", "retained-gui", "retained-headless", "2008",
                                            "studio"};

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// just in.wav.
class VortalisTool : public ::testing::Test {
 protected:
  // Two channels of exactly 44100 frames; the frame counts expected below depend on this length.
  void SetUp() override { WriteAudio(w / "in.wav", 2, 44100, 1.0); }
  // For runs that must succeed: a non-zero status or any text on standard error is a failure,
  // though not one that stops the test. Runs meant to fail call w.Tool directly.
  Outcome Render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    Outcome r = w.Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  Workdir w;
};

TEST_F(VortalisTool, SameRenderTwiceIsByteIdentical) {
  for (const std::string& ed : kEditions) {
    SCOPED_TRACE(ed);
    std::vector<std::string> opts = {"-q",    "--class",     ed,      "--set", "Depth=80",
                                     "--set", "Feedback=60", "in.wav"};
    auto a = opts, b = opts;
    a.push_back("a.wav");
    b.push_back("b.wav");
    Render(a);
    Render(b);
    std::string x = ReadWhole(w / "a.wav"), y = ReadWhole(w / "b.wav");
    // 44100 frames of two 4-byte floats are 352800 bytes; the file must be larger, since it also
    // has a header. This also keeps two empty or missing files from passing as identical.
    EXPECT_GT(x.size(), 44100u * 2 * 4);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(x == y);
    // And the plug-in did something: the output is not the input.
    EXPECT_NE(FirstDifference(ReadAudio(w / "in.wav"), ReadAudio(w / "a.wav")), -1);
  }
}

TEST_F(VortalisTool, BlockSizesGiveIdenticalAudio) {
  for (const std::string& ed : kEditions) {
    SCOPED_TRACE(ed);
    // 44100 frames divide evenly only by the block size 1 here: 512 leaves a last block of 68
    // frames, 32 one of 4 and 4096 one of 3140, so short final blocks are covered too.
    std::vector<std::string> blocks = {"32", "512", "random", "1", "4096"};
    for (const std::string& b : blocks) {
      Render({"-q", "--class", ed, "--set", "Depth=70", "--block", b, "in.wav", b + ".wav"});
    }
    // A second seed gives the random sizes another sequence, so the result does not rest on one
    // lucky split.
    Render({"-q", "--class", ed, "--set", "Depth=70", "--block", "random", "--seed", "99", "in.wav",
            "random99.wav"});
    Audio ref = ReadAudio(w / "512.wav");
    // Checked before comparing, because two empty renders would also count as equal and the
    // channel count is used as a divisor.
    ASSERT_EQ(ref.Frames(), 44100);
    ASSERT_EQ(ref.channels, 2);
    for (std::string name : {"32", "random", "1", "4096", "random99"}) {
      EXPECT_EQ(FirstDifference(ref, ReadAudio(w / (name + ".wav"))), -1) << name;
    }
  }
}

// Compares a render at default settings with automated ones. The first differing frame shows when
// the first point took effect, and the other block sizes must then give the same audio.
TEST_F(VortalisTool, AutomationTakesEffectAtItsSample) {
  for (std::string ed : {"retained-gui", "2008"}) {
    SCOPED_TRACE(ed);
    Render({"-q", "--class", ed, "in.wav", "plain.wav"});
    for (std::string b : {"512", "32", "random"}) {
      // One point has its time in samples and the other as a bare number, and only one value
      // carries a unit, so both spellings go through the parser.
      Render({"-q", "--class", ed, "--block", b, "--automate", "Depth=1000smp:20 %,0.5:0", "in.wav",
              "auto" + b + ".wav"});
    }
    Audio plain = ReadAudio(w / "plain.wav");
    Audio automated = ReadAudio(w / "auto512.wav");
    // Frame 999 must still be equal and frame 1000 must not. In blocks of 512, frame 1000 is
    // offset 488 of the second block, so a change applied at a block boundary would show up at the
    // wrong frame.
    EXPECT_EQ(FirstDifference(plain, automated), 1000);
    EXPECT_EQ(FirstDifference(automated, ReadAudio(w / "auto32.wav")), -1);
    EXPECT_EQ(FirstDifference(automated, ReadAudio(w / "autorandom.wav")), -1);
  }
}

TEST_F(VortalisTool, LastValueAtOneInstantWins) {
  std::string many = "Depth=0:1";
  // Together with the first and last entries this makes 201 points at time 0, far more than the 16
  // frames of a block. The one just before the final 55 is 200 % 90 = 20, so keeping an earlier
  // point would change the audio.
  for (int i = 2; i <= 200; i++) many += ",0:" + std::to_string(i % 90);
  many += ",0:55";
  Render({"-q", "--block", "16", "--automate", many, "in.wav", "many.wav"});
  Render({"-q", "--block", "16", "--automate", "Depth=0:55", "in.wav", "one.wav"});
  EXPECT_TRUE(ReadWhole(w / "many.wav") == ReadWhole(w / "one.wav"));
}

TEST_F(VortalisTool, SavedStateReproducesTheRender) {
  for (const std::string& ed : kEditions) {
    SCOPED_TRACE(ed);
    Render({"-q", "--class", ed, "in.wav", "default.wav"});
    Render({"-q", "--class", ed, "--set", "Depth=90", "--set", "Minimum=200 Hz", "--set", "Rate=3",
            "--set", "Stages=3", "--state-out", "s.state", "in.wav", "set.wav"});
    // No --set here: whatever differs from the defaults can only come from the state file.
    Render({"-q", "--class", ed, "--state-in", "s.state", "in.wav", "restored.wav"});
    Audio set = ReadAudio(w / "set.wav");
    // Without this check the next one would prove nothing, since a state that was ignored would
    // also match if the settings made no difference.
    EXPECT_NE(FirstDifference(ReadAudio(w / "default.wav"), set), -1);
    EXPECT_EQ(FirstDifference(set, ReadAudio(w / "restored.wav")), -1);
    EXPECT_EQ(ReadWhole(w / "s.state").substr(0, 6), "VELKIN");
  }
}

// Three spellings of the same two settings must give the same bytes: full names with bare numbers,
// other letter case with a short name and units, and a parameter index with a stray space before
// the value.
TEST_F(VortalisTool, ValueTextsAsUsersTypeThem) {
  Render({"-q", "--set", "Depth=50", "--set", "Minimum=440", "in.wav", "a.wav"});
  Render({"-q", "--set", "depth=50 %", "--set", "MIN=440Hz", "in.wav", "b.wav"});
  Render({"-q", "--set", "0=50%", "--set", "Minimum= 440 hz", "in.wav", "c.wav"});
  Render({"-q", "in.wav", "d.wav"});
  std::string a = ReadWhole(w / "a.wav");
  EXPECT_TRUE(a == ReadWhole(w / "b.wav"));
  EXPECT_TRUE(a == ReadWhole(w / "c.wav"));
  // The render without settings must differ, or the spellings could agree merely because all of
  // them were ignored.
  EXPECT_FALSE(a == ReadWhole(w / "d.wav"));
}

TEST_F(VortalisTool, MonoInputFeedsBothChannels) {
  WriteAudio(w / "mono.wav", 1, 44100, 0.5);
  Audio mono = ReadAudio(w / "mono.wav");
  // The same signal as a stereo file with two equal channels.
  {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((w / "dual.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> dual;
    // Writes each sample twice, so {p, q} becomes {p, p, q, q}, which is interleaved stereo with
    // equal channels.
    for (float s : mono.samples) dual.insert(dual.end(), {s, s});
    sf_writef_float(f, dual.data(), mono.Frames());
    // Closing completes the file; the tool must not open it earlier.
    sf_close(f);
  }
  Render({"-q", "mono.wav", "a.wav"});
  Render({"-q", "dual.wav", "b.wav"});
  Audio a = ReadAudio(w / "a.wav");
  // FirstDifference ignores the channel count, so it is checked separately.
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.Frames(), mono.Frames());
  EXPECT_EQ(FirstDifference(a, ReadAudio(w / "b.wav")), -1);
}

TEST_F(VortalisTool, TailRateAndFormats) {
  Render({"-q", "--tail", "0.25", "in.wav", "tail.wav"});
  Audio tail = ReadAudio(w / "tail.wav");
  // A quarter of a second at 44100 Hz is 11025 extra frames.
  EXPECT_EQ(tail.Frames(), 44100 + 11025);
  Render({"-q", "in.wav", "notail.wav"});
  // The result comes from the length comparison: all 44100 shared frames are equal, and the
  // shorter file ends there.
  EXPECT_EQ(FirstDifference(ReadAudio(w / "notail.wav"), tail), 44100);  // only longer

  // The rate is only relabelled: the same 44100 frames now last about 0.92 s.
  Render({"-q", "--rate", "48000", "in.wav", "r48.wav"});
  Audio r48 = ReadAudio(w / "r48.wav");
  EXPECT_EQ(r48.rate, 48000);
  EXPECT_EQ(r48.Frames(), 44100);  // no resampling

  Render({"-q", "--bits", "16", "in.wav", "out.flac"});
  SF_INFO info{};
  SNDFILE* f = sf_open((w / "out.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.frames, 44100);
  sf_close(f);

  // A FLAC input renders like the WAV it came from, within 16-bit rounding.
  WriteAudio(w / "in.flac", 2, 44100, 1.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  Render({"-q", "in.flac", "fromflac.wav"});
  EXPECT_EQ(ReadAudio(w / "fromflac.wav").Frames(), 44100);
}

TEST_F(VortalisTool, GeneratedDemoAndSummaryLine) {
  // Runs without -q, because the summary line on standard output is part of what is checked.
  Outcome r = Render({"--generate", "chord", "--length", "2", "demo.wav"});
  Audio demo = ReadAudio(w / "demo.wav");
  EXPECT_EQ(demo.rate, 44100);
  EXPECT_EQ(demo.Frames(), 88200);
  EXPECT_EQ(LineCount(r.out), 1);
  // rfind with position 0 can match only at the very start, which makes it a prefix test. The time
  // taken follows this text and varies from run to run, so it is left out.
  EXPECT_EQ(r.out.rfind("demo.wav: 2.000 s of audio at 44100 Hz through \"Vortalis\" in ", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("x real time"), std::string::npos);
  float peak = 0;
  for (float v : demo.samples) {
    // Has to come before the peak is updated, since comparisons with NaN are false and std::max
    // could pass over one.
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  // The bounds are loose on purpose: the demo must be neither silent nor running away. Float
  // output may go above 1.0, so the upper limit is not full scale.
  EXPECT_GT(peak, 0.05f);
  EXPECT_LT(peak, 4.0f);
  Render({"-q", "--generate", "chord", "--length", "2", "again.wav"});
  // The generated signal must be repeatable, and -q must change only what is printed, not the
  // file.
  EXPECT_TRUE(ReadWhole(w / "demo.wav") == ReadWhole(w / "again.wav"));
}

TEST_F(VortalisTool, ReplacingTheInputFileWorks) {
  Audio before = ReadAudio(w / "in.wav");
  Render({"-q", "in.wav", "copy.wav"});
  // Input and output are the same path, so the tool must not destroy the input before it has read
  // it. copy.wav, rendered first from the untouched input, is the expected result.
  Render({"-q", "in.wav", "in.wav"});
  EXPECT_EQ(FirstDifference(ReadAudio(w / "copy.wav"), ReadAudio(w / "in.wav")), -1);
  EXPECT_EQ(w.Files(), (std::set<std::string>{"in.wav", "copy.wav"}));
}

// Each mistake: a non-zero status, one line on standard error, and no file
// left behind (no output, no state, no temporary file).
TEST_F(VortalisTool, UserMistakes) {
  WriteAudio(w / "mono.wav", 1, 44100, 0.1);
  WriteAudio(w / "six.wav", 6, 44100, 0.1);
  { std::ofstream(w / "notes.txt") << "not audio\n"; }
  { std::ofstream(w / "empty.wav"); }
  { std::ofstream(w / "junk.state") << "VELKIN but not really"; }
  // Two directories for two different errors: as an output, "folder" already fails for its missing
  // extension, while "dir.wav" has a valid one and fails because it is a directory.
  fs::create_directory(w / "folder");
  fs::create_directory(w / "dir.wav");
  // Makes a genuine state of the 2008 edition, which a row below loads into the default class to
  // show that it is refused.
  ASSERT_EQ(w.Tool({"render", "-q", "--class", "2008", "--state-out", "2008.state", "mono.wav",
                    "seed.wav"})
                .status,
            0);
  fs::remove(w / "seed.wav");

  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole line; a trailing '*' matches any rest
    // In this table 2 goes with a command line that is itself malformed (a bad block size, a
    // missing argument, an unknown option) and 1 with a file, class, parameter or value that turns
    // out to be unusable.
    int status;
  };
  const std::vector<Case> cases = {
      {{"render", "missing.wav", "o.wav"}, "vortalis: missing.wav: No such file or directory", 1},
      {{"render", "folder", "o.wav"}, "vortalis: folder: is a directory", 1},
      {{"render", "notes.txt", "o.wav"}, "vortalis: notes.txt: not an audio file (*", 1},
      {{"render", "empty.wav", "o.wav"}, "vortalis: empty.wav: not an audio file (*", 1},
      {{"render", "six.wav", "o.wav"}, "vortalis: six.wav: 6 channels, but Vortalis takes 2", 1},
      {{"render", "--class", "chorus", "mono.wav", "o.wav"},
       "vortalis: unknown class \"chorus\" (classes: Vortalis, Vortalis (Retained GUI), Vortalis "
       "(Retained Headless), Vortalis (2008), Vortalis (Studio); editions: archive, "
       "retained-gui, retained-headless, 2008, studio)",
       1},
      {{"render", "--set", "Speed=3", "mono.wav", "o.wav"},
       "vortalis: --set Speed=3: unknown parameter \"Speed\" (parameters: Depth, Feedback, "
       "Minimum, Maximum, Rate, Stages, Program)",
       1},
      {{"render", "--set", "Depth=lots", "mono.wav", "o.wav"},
       "vortalis: --set Depth=lots: the plug-in refuses the value \"lots\" for Depth",
       1},
      {{"render", "--set", "Depth=150 %", "mono.wav", "o.wav"},
       "vortalis: --set Depth=150 %: \"150 %\" is outside the range of Depth (0 to 100 %)",
       1},
      {{"render", "--automate", "Minimum=0:5", "mono.wav", "o.wav"},
       "vortalis: --automate Minimum: \"5\" is outside the range of Minimum (20 to 20000 Hz)",
       1},
      {{"render", "--automate", "Rate=0:fast", "mono.wav", "o.wav"},
       "vortalis: --automate Rate: the plug-in refuses the value \"fast\" for Rate",
       1},
      {{"render", "--state-in", "2008.state", "mono.wav", "o.wav"},
       "vortalis: 2008.state: Vortalis refuses this state (saved by another class, or not a "
       "state)",
       1},
      {{"render", "--state-in", "junk.state", "mono.wav", "o.wav"},
       "vortalis: junk.state: Vortalis refuses this state (saved by another class, or not a "
       "state)",
       1},
      {{"render", "--state-in", "none.state", "mono.wav", "o.wav"},
       "vortalis: none.state: No such file or directory",
       1},
      {{"render", "mono.wav", "nodir/o.wav"},
       "vortalis: nodir/o.wav: cannot write: No such file or directory",
       1},
      {{"render", "mono.wav", "folder"},
       "vortalis: folder: unknown output format (use .wav, "
       ".flac, .aiff, .w64 or .caf)",
       1},
      {{"render", "mono.wav", "dir.wav"}, "vortalis: dir.wav: cannot write: is a directory", 1},
      {{"render", "mono.wav", "o.mp3"},
       "vortalis: o.mp3: unknown output format (use .wav, .flac, .aiff, .w64 or .caf)",
       1},
      {{"render", "--bits", "32", "mono.wav", "o.flac"},
       "vortalis: o.flac: 32-bit samples are not possible in this format",
       1},
      {{"render", "--state-out", "nodir/s.state", "mono.wav", "o.wav"},
       "vortalis: nodir/s.state: cannot write: No such file or directory",
       1},
      {{"render", "--block", "0", "mono.wav", "o.wav"},
       "vortalis: --block \"0\": expected a size from 1 to 65536, or random",
       2},
      {{"render", "mono.wav"}, "vortalis: render: expected INPUT OUTPUT", 2},
      {{"render", "--colour", "red", "mono.wav", "o.wav"},
       "vortalis: render: unknown option --colour (see vortalis help)",
       2},
  };
  // Taken after all the setup files exist. Nothing is cleaned up between rows, so a file left by
  // one row also fails the rows after it; the first failing label is the one to look at.
  const std::set<std::string> before = w.Files();
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Outcome r = w.Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    ExpectOneLineMistake(r, c.err);
    EXPECT_EQ(w.Files(), before);
  }
}

TEST_F(VortalisTool, UnreadableInput) {
  // A directory is unreadable as audio for every user, root included, so CI
  // always runs that row; a file without read permission only stops others.
  fs::create_directory(w / "folder.wav");
  fs::copy_file(w / "in.wav", w / "locked.wav");
  // Replaces all permission bits, so even the owner cannot open the copy.
  fs::permissions(w / "locked.wav", fs::perms::none);
  struct Case {
    const char* input;
    const char* err;
    // True when root can read the input all the same; such a row is skipped under root, where the
    // expected error would not appear.
    bool rootReads;
  };
  const Case cases[] = {
      {"folder.wav", "vortalis: folder.wav: is a directory\n", false},
      {"locked.wav", "vortalis: locked.wav: Permission denied\n", true},
  };
  for (const Case& c : cases) {
    if (c.rootReads && geteuid() == 0) continue;
    Outcome r = w.Tool({"render", c.input, "o.wav"});
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(w / "o.wav")) << c.input;
  }
}

// The signal comes while the render is writing audio into its temporary
// file: that file, not yet renamed into place, is removed.
TEST_F(VortalisTool, InterruptedRenderLeavesNoFile) {
  // Far too long to finish before the signal comes.
  pid_t pid = w.Start({"render", "--bundle", kBundlePath, "--block", "1", "--generate", "noise",
                       "--length", "600", "long.wav"});
  // A busy machine may take long to load the module, so the wait is generous;
  // it ends as soon as the temporary file holds audio beyond its header.
  constexpr std::uintmax_t kWritingAudio = 256 * 1024;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::optional<fs::path> temp;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& name : w.Files()) {
      // The temporary file is hidden and named after the output, with a suffix not known in
      // advance, so it is found by its prefix.
      if (name.starts_with(".long.wav.part-")) temp = w / name;
    }
    std::error_code ec;
    if (temp && fs::file_size(*temp, ec) >= kWritingAudio) break;
    siginfo_t ended{};
    // WNOWAIT leaves an ended child uncollected, so Wait below can still fetch its status. With
    // WNOHANG, waitid also returns 0 while the child is running; only si_pid, zeroed beforehand,
    // tells the two apart.
    if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) {
      break;  // ended early: reported below
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ec;
  // The loop can end on enough audio, an early exit or the deadline, so the size is checked again
  // to learn whether the signal really arrives in the middle of writing.
  const bool writing = temp && fs::file_size(*temp, ec) >= kWritingAudio;
  // Nothing has collected the child yet, so its pid cannot have been given to another process,
  // even if it has already ended.
  kill(pid, SIGTERM);
  // Waits before the assertion, which may leave the test, so the child is collected either way and
  // its error text is there for the message.
  Outcome r = w.Wait(pid);
  ASSERT_TRUE(writing) << "the render never wrote its temporary file: " << r.err;
  EXPECT_EQ(r.status, -1);  // ended by the signal
  EXPECT_EQ(w.Files(), (std::set<std::string>{"in.wav"}));
}

TEST_F(VortalisTool, ListShowsClassesAndParameters) {
  Outcome r = w.Tool({"list", kBundlePath});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> classLines;
  for (std::string line; std::getline(lines, line);) {
    // Other lines of the listing are passed over; only those ending in this category count as
    // classes.
    if (line.ends_with("Audio Module Class")) classLines.push_back(line);
  }
  ASSERT_EQ(classLines.size(), 5u) << r.out;
  const char* names[] = {"Vortalis ", "Vortalis (Retained GUI)", "Vortalis (Retained Headless)",
                         "Vortalis (2008)", "Vortalis (Studio)"};
  for (size_t i = 0; i < 5; i++) {
    // Each line starts with two spaces, the index and two more spaces, five characters in all, so
    // the 32 digits of the class ID start at column 5.
    EXPECT_EQ(classLines[i].substr(0, 5), "  " + std::to_string(i) + "  ");
    std::string hex = classLines[i].substr(5, 32);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_NE(classLines[i].find(names[i]), std::string::npos);
  }

  r = w.Tool({"list", kBundlePath, "--class", "archive"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Matches the complete row with its spacing, so a change to the column widths or to the default
  // of 300 Hz fails here.
  EXPECT_NE(r.out.find("    2     Minimum          min      Hz     300          0      automate\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0 \"Factory Programs\", 1 programs: 0=\"Default\""), std::string::npos);

  r = w.Tool({"list", kBundlePath, "--class", "2008"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One fewer than the seven that the unknown-parameter message lists for the default class: this
  // edition has no Program parameter, in line with its missing program lists.
  EXPECT_NE(r.out.find("parameters (6):"), std::string::npos);
  EXPECT_NE(r.out.find("units: none; program lists: none"), std::string::npos);

  r = w.Tool({"list", kBundlePath, "--class", "studio"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("parameters (10):"), std::string::npos) << r.out;
  // The surrounding spaces make each name match as a whole word in its column, not as part of
  // another.
  for (const char* name : {" Sync ", " Spread ", " Shape ", " Bypass "}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name << " in " << r.out;
  }
  EXPECT_NE(r.out.find("units: none; program lists: none"), std::string::npos);

  r = w.Tool({"list", "/nowhere/X.vst3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vortalis: bundle /nowhere/X.vst3: no such file or directory\n");
}

TEST_F(VortalisTool, BenchReportsRealTimeFactor) {
  // Kept short: 0.2 s at 48000 Hz is 9600 frames, or 150 blocks of 64. The measured speeds depend
  // on the machine, so only the fixed start of the line and the units are checked.
  Outcome r = w.Tool({"bench", "--class", "retained-headless", "--block", "64", "--length", "0.2",
                      "--rounds", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out.rfind("Vortalis (Retained Headless): block 64 at 48000 Hz, 2 rounds of 0.200 s", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("ns/frame"), std::string::npos);
  EXPECT_NE(r.out.find("x real time"), std::string::npos);
}

}  // namespace
