/*
 * Carries out the list, render and bench commands on a VST3 bundle. Each loads the module through
 * LoadModule, picks a class with FindClass where one is wanted, and drives it through an Instance.
 * A render sets up input, settings and output files first, then pushes audio through the plug-in
 * block by block, and commits its files only after the last block. A bench runs generated noise
 * through the same Process call and times it. Failures come back as an Error for the caller to
 * show; results go to stdout and the progress bar to stderr.
 */
#include "vortalis/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/format.h"
#include "vortalis/audio.h"
#include "vortalis/instance.h"
#include "vortalis/picture.h"
#include "vortalis/spectrogram.h"

namespace velkin::tool {

namespace {

using Clock = std::chrono::steady_clock;

void out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True for directories as well as files. Any failure of stat counts as absent, including a path
// that may not be searched.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

constexpr const char* kAudioClass = "Audio Module Class";

// ---- list -------------------------------------------------------------------

void listClass(const host::Factory& factory, const host::ClassInfo& cls, int index) {
  out(Sprintf("\n%s (class %d, %s)\n", cls.Name, index, HexID(cls.CID)));
  // Returns before an instance is made, because the rest of the listing needs an audio processor.
  if (cls.Category != kAudioClass) {
    out(Sprintf("  category %q: not an audio processor\n", cls.Category));
    return;
  }
  auto inst = Instance::Create(factory, cls);
  if (!inst) {
    out(Sprintf("  no instance: %v\n", inst.error()));
    return;
  }
  Instance& in = **inst;
  out(Sprintf("  audio: %d in, %d out (main buses)\n", in.InputChannels(), in.OutputChannels()));
  auto params = in.Parameters();
  out(Sprintf("  parameters (%d):\n", int(params.size())));
  out(Sprintf("    %-5s %-16s %-8s %-6s %-12s %-6s %s\n", "ID", "title", "short", "units",
              "default", "steps", "flags"));
  for (const ParamInfo& p : params) {
    out(Sprintf("    %-5d %-16s %-8s %-6s %-12s %-6d %s\n", p.id, p.title, p.shortTitle,
                p.units.empty() ? "-" : p.units, in.ValueText(p.id, p.defaultNormalized),
                p.stepCount, FlagNames(p.flags)));
  }
  auto units = in.Units();
  auto lists = in.ProgramLists();
  if (units.empty() && lists.empty()) {
    out("  units: none; program lists: none\n");
    return;
  }
  out(Sprintf("  units (%d):\n", int(units.size())));
  for (const UnitInfo& u : units) {
    out(Sprintf("    %d %q parent %d, program list %d\n", u.id, u.name, u.parentId,
                u.programListId));
  }
  out(Sprintf("  program lists (%d):\n", int(lists.size())));
  for (const ProgramList& l : lists) {
    out(Sprintf("    %d %q, %d programs:", l.id, l.name, int(l.programs.size())));
    for (size_t i = 0; i < l.programs.size(); i++) out(Sprintf(" %d=%q", int(i), l.programs[i]));
    out("\n");
  }
}

// ---- render -----------------------------------------------------------------

struct change {
  // Counted from the start of the render; RunRender subtracts the block's start before passing it
  // on.
  int64_t at;  // sample
  Steinberg_Vst_ParamID id;
  // Normalized, as ParseValue returns it.
  double value;
};

class progressBar {
 public:
  // The bar stays off unless the total is known and positive and stderr is a terminal, so
  // redirected output gets no control codes.
  explicit progressBar(int64_t total, double rate, bool enabled)
      : total_(total), rate_(rate), enabled_(enabled && total > 0 && isatty(2)) {}
  void Update(int64_t done) {
    if (!enabled_) return;
    auto now = Clock::now();
    // Nothing is drawn in the first second, so short renders show no bar; after that it is redrawn
    // at most ten times a second.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    shown_ = true;
    int width = 30;
    // Halfway through, 48000 of 96000 frames fill 15 of the 30 cells.
    int filled = int(double(done) / double(total_) * width);
    std::string bar(size_t(filled), '#');
    bar.resize(size_t(width), ' ');
    std::fprintf(stderr, "\r[%s] %3d%% %.1f/%.1f s", bar.c_str(), int(100 * done / total_),
                 double(done) / rate_, double(total_) / rate_);
    std::fflush(stderr);
  }
  // Clears the bar, so that what follows starts on a clean line.
  void Finish() {
    // Returns to the start of the line and erases it, but only if a bar was drawn. The destructor
    // calls this too, so an early error return also leaves a clean line; a second call does
    // nothing.
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
    enabled_ = false;
  }
  ~progressBar() { Finish(); }

 private:
  int64_t total_;
  double rate_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now(), last_{};
};

std::string seconds(double s) {
  return Sprintf("%.3f s", s);
}

}  // namespace

Result<LoadedModule> LoadModule(std::string bundle) {
  if (bundle.empty()) bundle = DefaultBundle();
  // Checked before opening, so that a wrong path gets a plain message. The default path needs this
  // too, as DefaultBundle does not check the one under HOME.
  if (!exists(bundle))
    return std::unexpected(Errorf("bundle %s: no such file or directory", bundle));
  auto module = host::Module::Open(bundle);
  if (!module) return std::unexpected(module.error());
  auto factory = (*module)->GetFactory();
  if (!factory) return std::unexpected(factory.error());
  auto classes = factory->Classes();
  if (!classes) return std::unexpected(classes.error());
  return LoadedModule{*module, std::make_unique<host::Factory>(std::move(*factory)),
                      std::move(*classes)};
}

// Keeps the module's order, which matters because FindClass takes the first entry when no name is
// given.
std::vector<host::ClassInfo> AudioClasses(const std::vector<host::ClassInfo>& all) {
  std::vector<host::ClassInfo> out;
  for (const auto& c : all) {
    if (c.Category == kAudioClass) out.push_back(c);
  }
  return out;
}

std::string DefaultBundle() {
#ifdef VORTALIS_BUILT_BUNDLE
  if (exists(VORTALIS_BUILT_BUNDLE)) return VORTALIS_BUILT_BUNDLE;
#endif
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.vst3/Vortalis.vst3";
}

// Two uppercase digits per byte, with a leading zero where needed: 10 becomes 0A. FindClass lowers
// both sides before comparing, so users may type either case.
std::string HexID(const host::ClassID& id) {
  std::string s;
  for (uint8_t b : id) s += Sprintf("%02X", b);
  return s;
}

Result<host::ClassInfo> FindClass(const std::vector<host::ClassInfo>& classes,
                                  const std::string& name) {
  if (classes.empty()) return std::unexpected(Error::New("the module has no audio classes"));
  if (name.empty()) return classes.front();
  // The editions by the names users know them by.
  static const struct {
    const char* alias;
    const char* className;
  } editions[] = {
      {"archive", "Vortalis"},
      {"retained-gui", "Vortalis (Retained GUI)"},
      {"retainedgui", "Vortalis (Retained GUI)"},
      {"retained-headless", "Vortalis (Retained Headless)"},
      {"retainedhost", "Vortalis (Retained Headless)"},
      {"2008", "Vortalis (2008)"},
      {"archive2008", "Vortalis (2008)"},
  };
  // The tries run from most to least specific: class name, edition alias, hex class ID, then a
  // single digit as an index. An alias whose class is not in the list falls through to the later
  // tries.
  std::string want = lower(name);
  for (const auto& c : classes) {
    if (lower(c.Name) == want) return c;
  }
  for (const auto& e : editions) {
    if (want != e.alias) continue;
    for (const auto& c : classes) {
      if (c.Name == e.className) return c;
    }
  }
  for (const auto& c : classes) {
    if (lower(HexID(c.CID)) == want) return c;
  }
  // The index counts within the vector passed in, which for render and bench holds audio classes
  // only. The length test keeps 2008 from being read as an index.
  if (want.size() == 1 && want[0] >= '0' && want[0] <= '9' &&
      size_t(want[0] - '0') < classes.size()) {
    return classes[size_t(want[0] - '0')];
  }
  std::string names;
  for (const auto& c : classes) names += (names.empty() ? "" : ", ") + c.Name;
  return std::unexpected(Errorf(
      "unknown class %q (classes: %s; editions: archive, retained-gui, retained-headless, 2008)",
      name, names));
}

Error RunList(const ListOptions& opts) {
  auto l = LoadModule(opts.bundle);
  if (!l) return l.error();
  auto info = l->factory->Info();
  out(Sprintf("module: %s\n", l->module->Path()));
  // Missing factory info is not an error: the vendor lines are left out and the listing goes on.
  if (info) {
    out(Sprintf("vendor: %s\nurl: %s\nemail: %s\n", info->Vendor, info->URL, info->Email));
  }
  out(Sprintf("classes (%d):\n", int(l->classes.size())));
  for (size_t i = 0; i < l->classes.size(); i++) {
    const auto& c = l->classes[i];
    out(Sprintf("  %d  %s  %-30s %s\n", int(i), HexID(c.CID), c.Name, c.Category));
  }
  if (opts.className.empty()) return Error();
  if (opts.className == "all") {
    for (size_t i = 0; i < l->classes.size(); i++) listClass(*l->factory, l->classes[i], int(i));
    return Error();
  }
  auto cls = FindClass(l->classes, opts.className);
  if (!cls) return cls.error();
  int index = 0;
  for (size_t i = 0; i < l->classes.size(); i++) {
    // FindClass returns a copy without its place in the list, so the index is found again by class
    // ID.
    if (l->classes[i].CID == cls->CID) index = int(i);
  }
  listClass(*l->factory, *cls, index);
  return Error();
}

Error RunRender(const RenderOptions& opts) {
  CleanUpOnSignals();
  auto started = Clock::now();

  // Input first: the cheapest mistakes to find.
  std::unique_ptr<Source> src;
  if (opts.generate.empty()) {
    auto f = OpenFile(opts.input);
    if (!f) return f.error();
    src = std::move(*f);
  } else {
    // Generated input has no rate of its own, so opts.rate must hold a value here.
    double rate = *opts.rate;
    src = Generate(opts.generate, rate, opts.length.ToSamples(rate));
  }
  const double rate = opts.rate.value_or(src->Rate());

  auto l = LoadModule(opts.bundle);
  if (!l) return l.error();
  auto cls = FindClass(AudioClasses(l->classes), opts.className);
  if (!cls) return cls.error();
  auto created = Instance::Create(*l->factory, *cls);
  if (!created) return created.error();
  Instance& inst = **created;

  const int32_t inCh = inst.InputChannels(), outCh = inst.OutputChannels();
  // Mono input is exempt because it is copied to every plug-in input, and a plug-in without inputs
  // ignores the source's channels.
  if (inCh > 0 && src->Channels() != 1 && src->Channels() > inCh) {
    return Errorf("%s: %d channels, but %s takes %d", opts.generate.empty() ? opts.input : "input",
                  src->Channels(), inst.Name(), inCh);
  }

  if (!opts.stateIn.empty()) {
    auto bytes = ReadFile(opts.stateIn);
    if (!bytes) return bytes.error();
    if (Error err = inst.SetState(*bytes)) {
      return Errorf("%s: %s refuses this state (saved by another class, or not a state)",
                    opts.stateIn, inst.Name());
    }
  }
  // Applied after the state, so a --set value overrides what the state file holds for that
  // parameter.
  for (const Assignment& a : opts.sets) {
    auto p = inst.FindParameter(a.name);
    if (!p) return Errorf("--set %s=%s: %v", a.name, a.text, p.error());
    auto v = inst.ParseValue(*p, a.text);
    if (!v) return Errorf("--set %s=%s: %v", a.name, a.text, v.error());
    if (Error err = inst.SetNormalized(p->id, *v)) return Errorf("--set %s: %v", a.name, err);
  }
  std::vector<change> changes;
  for (const Automation& a : opts.automations) {
    auto p = inst.FindParameter(a.name);
    if (!p) return Errorf("--automate %s: %v", a.name, p.error());
    for (const AutomationPoint& pt : a.points) {
      auto v = inst.ParseValue(*p, pt.text);
      if (!v) return Errorf("--automate %s: %v", a.name, v.error());
      changes.push_back({pt.at.ToSamples(rate), p->id, *v});
    }
  }
  // Of several values for one parameter at one sample only the last counts,
  // as on a host's automation lane; the others are not sent.
  std::stable_sort(changes.begin(), changes.end(), [](const change& a, const change& b) {
    // Sorting by sample, then parameter, puts rival values side by side. The sort is stable, so
    // they keep the order given: 0.5 then 0.7 for one parameter at sample 100 leaves only 0.7.
    return a.at != b.at ? a.at < b.at : a.id < b.id;
  });
  std::vector<change> kept;
  for (size_t i = 0; i < changes.size(); i++) {
    bool superseded = i + 1 < changes.size() && changes[i + 1].at == changes[i].at &&
                      changes[i + 1].id == changes[i].id;
    if (!superseded) kept.push_back(changes[i]);
  }
  changes = std::move(kept);

  // Saved now: the settings this render starts from, written only if it succeeds.
  std::vector<uint8_t> stateOut;
  std::unique_ptr<PendingFile> stateFile;
  if (!opts.stateOut.empty()) {
    // Taken after the state and --set values but before any automation is sent. Creating the
    // pending file at this point lets a bad path fail before any audio is processed.
    auto s = inst.GetState();
    if (!s) return Errorf("--state-out: %v", s.error());
    stateOut = std::move(*s);
    auto f = PendingFile::Create(opts.stateOut);
    if (!f) return f.error();
    stateFile = std::move(*f);
  }

  auto sink = Sink::Create(opts.output, outCh, rate, opts.bits);
  if (!sink) return sink.error();
  std::unique_ptr<PendingFile> pictureFile;
  std::unique_ptr<RecordingTap> tap;
  if (!opts.spectrogram.empty()) {
    auto f = CreatePicture(opts.spectrogram);
    if (!f) return f.error();
    pictureFile = std::move(*f);
    tap = std::make_unique<RecordingTap>(rate, outCh);
  }

  // The scratch buffers and the plug-in are both set up for this size, so no block in the loop may
  // be larger.
  const int32_t maxBlock = opts.block.Max();
  if (Error err = inst.Start(rate, maxBlock)) return Errorf("%s: %v", inst.Name(), err);

  std::vector<std::vector<float>> scratch(size_t(src->Channels()),
                                          std::vector<float>(size_t(maxBlock)));
  std::vector<float*> scratchPtrs;
  for (auto& s : scratch) scratchPtrs.push_back(s.data());
  std::vector<const float*> outPtrs;
  // These pointers are fetched once and reused for each block, so the instance must keep its
  // output buffers in place until the loop ends.
  for (int32_t ch = 0; ch < outCh; ch++) outPtrs.push_back(inst.Output(ch));

  std::mt19937 random(opts.seed);
  const int64_t tail = opts.tail.ToSamples(rate);
  const int64_t srcFrames = src->Frames();
  // A source of unknown length reports a negative frame count; the total of -1 then disables the
  // bar.
  progressBar progress(srcFrames >= 0 ? srcFrames + tail : -1, rate, true);
  int64_t tailLeft = tail, pos = 0;
  size_t nextChange = 0;
  bool inputDone = false;
  Clock::duration processing{};

  while (true) {
    // The random size runs from 1 to kRandomMax and never 0, which would end the loop early. The
    // same seed gives the same sequence of sizes.
    int32_t want = opts.block.random ? int32_t(1 + random() % uint32_t(BlockPlan::kRandomMax))
                                     : opts.block.size;
    int32_t got = 0;
    if (!inputDone) {
      auto r = src->Read(scratchPtrs.data(), want);
      if (!r) return r.error();
      got = *r;
      // A short read marks the end of the input. If the input ends exactly on a block boundary,
      // the next read returns 0 and sets this instead.
      inputDone = got < want;
    }
    // Tail frames fill what the input left of the block. With want = 512, got = 100 and 300 tail
    // frames left, extra is 300 and the block has 400 frames; the next pass finds n = 0 and stops.
    int32_t extra = int32_t(std::min<int64_t>(want - got, tailLeft));
    tailLeft -= extra;
    int32_t n = got + extra;
    if (n == 0) break;
    for (int32_t ch = 0; ch < inCh; ch++) {
      float* dst = inst.Input(ch);
      // Mono goes to every input. Otherwise channels match by number, and inputs beyond the
      // source's channels get silence.
      int srcCh = src->Channels() == 1 ? 0 : ch;
      if (srcCh < src->Channels()) {
        std::copy_n(scratch[size_t(srcCh)].data(), got, dst);
      } else {
        std::fill_n(dst, got, 0.0f);
      }
      // The input buffer still holds the previous block, so the tail part has to be zeroed.
      std::fill_n(dst + got, n - got, 0.0f);
    }

    // Without clearing, the last block's changes would be sent again.
    inst.Changes().Clear();
    // The list is sorted, so one index moving forward is enough. At pos = 512 with n = 512, a
    // change at sample 600 goes out with offset 88, and one at 1024 waits for the next block.
    // Changes past the end of the render are not sent.
    for (; nextChange < changes.size() && changes[nextChange].at < pos + n; nextChange++) {
      const change& c = changes[nextChange];
      if (!inst.Changes().Add(c.id, int32_t(c.at - pos), c.value)) {
        return Errorf("--automate: too many changes within one block at %s",
                      seconds(double(c.at) / rate));
      }
    }

    // Only the process call is timed here; reading, writing and drawing show up in the wall time
    // alone.
    auto t0 = Clock::now();
    if (Error err = inst.Process(n)) return Errorf("%s: %v", inst.Name(), err);
    processing += Clock::now() - t0;
    if (Error err = (*sink)->Write(outPtrs.data(), n)) return err;
    if (tap) tap->Add(outPtrs.data(), n);
    pos += n;
    progress.Update(pos);
  }
  inst.Stop();
  progress.Finish();

  if (pictureFile) {
    // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, so the whole name is
    // used.
    std::string name = opts.output.substr(opts.output.find_last_of('/') + 1);
    if (Error err = CommitPicture(*pictureFile, DrawSpectrogram(tap->Get(), name))) return err;
  }
  // The picture is committed before the audio and the state after it, so a picture that fails
  // leaves the audio uncommitted, and a failed audio commit leaves the state unwritten.
  if (Error err = (*sink)->Commit()) return err;
  if (stateFile) {
    if (Error err = WriteFileAtomically(opts.stateOut, stateOut)) return err;
    stateFile.reset();
  }
  if (!opts.quiet) {
    double audio = double(pos) / rate;
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    double proc = std::chrono::duration<double>(processing).count();
    out(
        Sprintf("%s: %s of audio at %v Hz through %q in %s, %.0fx real time (process calls "
                "alone %.0fx)\n",
                opts.output, seconds(audio), rate, inst.Name(), seconds(wall),
                wall > 0 ? audio / wall : 0.0, proc > 0 ? audio / proc : 0.0));
  }
  return Error();
}

Error RunBench(const BenchOptions& opts) {
  auto l = LoadModule(opts.bundle);
  if (!l) return l.error();
  auto cls = FindClass(AudioClasses(l->classes), opts.className);
  if (!cls) return cls.error();
  auto created = Instance::Create(*l->factory, *cls);
  if (!created) return created.error();
  Instance& inst = **created;
  if (Error err = inst.Start(opts.rate, opts.block)) return Errorf("%s: %v", inst.Name(), err);

  // At least one full block, so a length of 100 frames with a block of 512 is raised to 512.
  const int64_t frames = std::max<int64_t>(opts.length.ToSamples(opts.rate), opts.block);
  // The input is generated once, so that the timed loop is the process call
  // and a copy of its input.
  auto noise = Generate("noise", opts.rate, frames);
  std::vector<std::vector<float>> signal(2, std::vector<float>(size_t(frames)));
  float* sigPtrs[2] = {signal[0].data(), signal[1].data()};
  if (auto r = noise->Read(sigPtrs, int32_t(frames)); !r) return r.error();

  // Runs total frames through the plug-in and returns the seconds taken. The last block may be
  // shorter. The modulus keeps at + n within the signal; while pos is at most frames - n, it
  // leaves pos unchanged.
  auto round = [&](int64_t total) -> Result<double> {
    auto t0 = Clock::now();
    for (int64_t pos = 0; pos < total; pos += opts.block) {
      int32_t n = int32_t(std::min<int64_t>(opts.block, total - pos));
      int64_t at = pos % (frames - n + 1);
      for (int32_t ch = 0; ch < inst.InputChannels(); ch++) {
        // The signal has two channels, so plug-in input 2 gets channel 0 again, input 3 channel 1,
        // and so on.
        std::copy_n(signal[size_t(ch % 2)].data() + at, n, inst.Input(ch));
      }
      if (Error err = inst.Process(n)) return std::unexpected(err);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  // An untimed warm-up of at most one second of audio. Its duration is dropped, but an error still
  // ends the bench.
  if (auto warm = round(std::min<int64_t>(frames, int64_t(opts.rate))); !warm) {
    return Errorf("%s: %v", inst.Name(), warm.error());
  }
  std::vector<double> times;
  for (int i = 0; i < opts.rounds; i++) {
    auto t = round(frames);
    if (!t) return Errorf("%s: %v", inst.Name(), t.error());
    times.push_back(*t);
  }
  std::sort(times.begin(), times.end());
  // Relies on the sort above. Of 5 rounds this takes the third fastest; with an even count such as
  // 4 it takes the slower of the middle two.
  double median = times[times.size() / 2], best = times.front();
  double audio = double(frames) / opts.rate;
  // For example, 0.001 s for 48000 frames is about 20.8 ns per frame.
  auto nsPerFrame = [&](double t) { return t * 1e9 / double(frames); };
  out(Sprintf("%s: block %d at %v Hz, %d %s of %s of audio\n", inst.Name(), opts.block, opts.rate,
              opts.rounds, opts.rounds == 1 ? "round" : "rounds", seconds(audio)));
  out(Sprintf("  median %.1f ns/frame, %.0fx real time\n", nsPerFrame(median), audio / median));
  out(Sprintf("  best   %.1f ns/frame, %.0fx real time\n", nsPerFrame(best), audio / best));
  return Error();
}

}  // namespace velkin::tool
