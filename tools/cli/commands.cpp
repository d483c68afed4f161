#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "base/format.h"
#include "cli/audio.h"
#include "cli/instance.h"
#include "cli/picture.h"
#include "cli/spectrogram.h"

namespace velkin::tool {

namespace {

using Clock = std::chrono::steady_clock;

void Out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
}

// ---- list -------------------------------------------------------------------

void ListClass(const host::Factory& factory, const host::ClassInfo& cls, int index) {
  Out(Sprintf("\n%s (class %d, %s)\n", cls.name, index, HexID(cls.cid)));
  if (!IsAudioClass(cls)) {
    Out(Sprintf("  category %q: not an audio processor\n", cls.category));
    return;
  }
  auto inst = Instance::Create(factory, cls);
  if (!inst) {
    Out(Sprintf("  no instance: %v\n", inst.error()));
    return;
  }
  Instance& in = **inst;
  Out(Sprintf("  audio: %d in, %d out (main buses)\n", in.InputChannels(), in.OutputChannels()));
  auto params = in.Parameters();
  Out(Sprintf("  parameters (%d):\n", int(params.size())));
  Out(Sprintf("    %-5s %-16s %-8s %-6s %-12s %-6s %s\n", "ID", "title", "short", "units",
              "default", "steps", "flags"));
  for (const ParamInfo& p : params) {
    Out(Sprintf("    %-5d %-16s %-8s %-6s %-12s %-6d %s\n", p.id, p.title, p.shortTitle,
                p.units.empty() ? "-" : p.units, in.ValueText(p.id, p.defaultNormalized),
                p.stepCount, FlagNames(p.flags)));
  }
  auto units = in.Units();
  auto lists = in.ProgramLists();
  if (units.empty() && lists.empty()) {
    Out("  units: none; program lists: none\n");
    return;
  }
  Out(Sprintf("  units (%d):\n", int(units.size())));
  for (const UnitInfo& u : units) {
    Out(Sprintf("    %d %q parent %d, program list %d\n", u.id, u.name, u.parentId,
                u.programListId));
  }
  Out(Sprintf("  program lists (%d):\n", int(lists.size())));
  for (const ProgramList& l : lists) {
    Out(Sprintf("    %d %q, %d programs:", l.id, l.name, int(l.programs.size())));
    for (size_t i = 0; i < l.programs.size(); i++) Out(Sprintf(" %d=%q", int(i), l.programs[i]));
    Out("\n");
  }
}

// ---- render and bench -------------------------------------------------------

// A module, its class and a new instance of it, for a command that drives
// the instance itself.
struct OpenedInstance {
  ChosenClass chosen;
  std::unique_ptr<Instance> inst;
};

[[nodiscard]] Result<OpenedInstance> OpenInstance(const std::string& bundle,
                                                  const std::string& className) {
  auto chosen = ChooseClass(bundle, className);
  if (!chosen) return std::unexpected(chosen.error());
  auto inst = NewInstance(*chosen);
  if (!inst) return std::unexpected(inst.error());
  return OpenedInstance{std::move(*chosen), std::move(*inst)};
}

// Processing at rate in blocks of up to maxBlock frames. Error: "%s: %v".
[[nodiscard]] Error StartProcessing(Instance& inst, double rate, int32_t maxBlock) {
  if (Error err = inst.Start(rate, maxBlock)) return Errorf("%s: %v", inst.Name(), err);
  return {};
}

// The instance's inputs for the next n frames: source channel c into input
// c (a mono source into every input), silence for inputs the source has no
// channel for and after its first got frames.
void FeedInputs(Instance& inst, const float* const* source, int32_t sourceChannels, int32_t got,
                int32_t n) {
  for (int32_t ch = 0; ch < inst.InputChannels(); ch++) {
    float* dst = inst.Input(ch);
    const int32_t from = sourceChannels == 1 ? 0 : ch;
    if (from < sourceChannels) {
      std::copy_n(source[from], got, dst);
    } else {
      std::fill_n(dst, got, 0.0f);
    }
    std::fill_n(dst + got, n - got, 0.0f);
  }
}

std::string Seconds(double s) {
  return Sprintf("%.3f s", s);
}

// How many times faster than real time: seconds of audio per second taken.
double RealTime(double audio, double taken) {
  return taken > 0 ? audio / taken : 0.0;
}

// ---- render -------------------------------------------------------------------

struct Change {
  int64_t at;  // sample
  Steinberg_Vst_ParamID id;
  double value;
};

class ProgressBar {
 public:
  explicit ProgressBar(int64_t total, double rate, bool enabled)
      : total_(total), rate_(rate), enabled_(enabled && total > 0 && isatty(2)) {}
  void Update(int64_t done) {
    if (!enabled_) return;
    auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    shown_ = true;
    constexpr int kWidth = 30;
    const int filled = int(double(done) / double(total_) * kWidth);
    std::string bar(size_t(filled), '#');
    bar.resize(size_t(kWidth), ' ');
    std::fprintf(stderr, "\r[%s] %3d%% %.1f/%.1f s", bar.c_str(), int(100 * done / total_),
                 double(done) / rate_, double(total_) / rate_);
    std::fflush(stderr);
  }
  // Clears the bar, so that what follows starts on a clean line.
  void Finish() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
    enabled_ = false;
  }
  ~ProgressBar() { Finish(); }

 private:
  int64_t total_;
  double rate_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now(), last_{};
};

// The input file, or the generated signal. Errors: those of OpenFile.
[[nodiscard]] Result<std::unique_ptr<Source>> OpenInput(const RenderOptions& opts) {
  if (opts.generate.empty()) return OpenFile(opts.input);
  const double rate = *opts.rate;
  return Generate(opts.generate, rate, opts.length.ToSamples(rate));
}

// A mono source feeds every input; any other must not have more channels
// than the instance takes. Error: "%s: %d channels, but %s takes %d".
[[nodiscard]] Error CheckInputChannels(const Source& src, const Instance& inst,
                                       const RenderOptions& opts) {
  const int32_t inputs = inst.InputChannels();
  if (inputs > 0 && src.Channels() != 1 && src.Channels() > inputs) {
    return Errorf("%s: %d channels, but %s takes %d", opts.generate.empty() ? opts.input : "input",
                  src.Channels(), inst.Name(), inputs);
  }
  return {};
}

// The --automate points as parameter changes in time order. Of several
// values for one parameter at one sample only the last counts, as on a
// host's automation lane; the others are not sent.
// Errors: "--automate %s: %v" (unknown parameter, refused value).
[[nodiscard]] Result<std::vector<Change>> ScheduleChanges(
    const Instance& inst, const std::vector<Automation>& automations, double rate) {
  std::vector<Change> changes;
  for (const Automation& a : automations) {
    auto p = inst.FindParameter(a.name);
    if (!p) return std::unexpected(Errorf("--automate %s: %v", a.name, p.error()));
    for (const AutomationPoint& pt : a.points) {
      auto v = inst.ParseValue(*p, pt.text);
      if (!v) return std::unexpected(Errorf("--automate %s: %v", a.name, v.error()));
      changes.push_back({pt.at.ToSamples(rate), p->id, *v});
    }
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.at != b.at ? a.at < b.at : a.id < b.id;
  });
  std::vector<Change> kept;
  for (size_t i = 0; i < changes.size(); i++) {
    const bool superseded = i + 1 < changes.size() && changes[i + 1].at == changes[i].at &&
                            changes[i + 1].id == changes[i].id;
    if (!superseded) kept.push_back(changes[i]);
  }
  return kept;
}

// Everything a render writes, each held in a temporary file until the
// render has succeeded.
struct RenderOutputs {
  std::vector<uint8_t> state;  // the settings the render starts from (--state-out)
  std::unique_ptr<PendingFile> stateFile;
  std::unique_ptr<Sink> sink;
  std::unique_ptr<PendingFile> pictureFile;  // --spectrogram
  std::unique_ptr<RecordingTap> tap;         // what the spectrogram is drawn from
};

// Creates every output file, so that an unwritable path costs nothing.
// Errors: "--state-out: %v", and those of PendingFile, Sink and CreatePicture.
[[nodiscard]] Result<RenderOutputs> OpenOutputs(const RenderOptions& opts, const Instance& inst,
                                                double rate) {
  RenderOutputs o;
  if (!opts.stateOut.empty()) {
    auto s = inst.GetState();
    if (!s) return std::unexpected(Errorf("--state-out: %v", s.error()));
    o.state = std::move(*s);
    auto f = PendingFile::Create(opts.stateOut);
    if (!f) return std::unexpected(f.error());
    o.stateFile = std::move(*f);
  }
  auto sink = Sink::Create(opts.output, inst.OutputChannels(), rate, opts.bits);
  if (!sink) return std::unexpected(sink.error());
  o.sink = std::move(*sink);
  if (!opts.spectrogram.empty()) {
    auto f = CreatePicture(opts.spectrogram);
    if (!f) return std::unexpected(f.error());
    o.pictureFile = std::move(*f);
    o.tap = std::make_unique<RecordingTap>(rate, inst.OutputChannels());
  }
  return o;
}

struct Rendered {
  int64_t frames = 0;            // processed, the tail included
  Clock::duration processing{};  // spent inside the process calls
};

// The whole input and the tail through the instance in blocks of the
// planned sizes, each block's changes at their samples, the output to the
// sink (and the tap). Errors: the source's, the sink's, "%s: %v" (a refused
// process call), "--automate: too many changes within one block at %s".
[[nodiscard]] Result<Rendered> RenderBlocks(Instance& inst, Source& src,
                                            const std::vector<Change>& changes,
                                            RenderOutputs& outputs, const RenderOptions& opts,
                                            double rate) {
  const int32_t maxBlock = opts.block.Max();
  std::vector<std::vector<float>> scratch(size_t(src.Channels()),
                                          std::vector<float>(size_t(maxBlock)));
  std::vector<float*> scratchPtrs;
  for (auto& s : scratch) scratchPtrs.push_back(s.data());
  std::vector<const float*> outPtrs;
  for (int32_t ch = 0; ch < inst.OutputChannels(); ch++) outPtrs.push_back(inst.Output(ch));

  std::mt19937 random(opts.seed);
  const int64_t tail = opts.tail.ToSamples(rate);
  const int64_t srcFrames = src.Frames();
  ProgressBar progress(srcFrames >= 0 ? srcFrames + tail : -1, rate, true);
  int64_t tailLeft = tail;
  size_t nextChange = 0;
  bool inputDone = false;
  Rendered done;
  while (true) {
    const int32_t want = opts.block.random ? int32_t(1 + random() % uint32_t(BlockPlan::kRandomMax))
                                           : opts.block.size;
    int32_t got = 0;
    if (!inputDone) {
      auto r = src.Read(scratchPtrs.data(), want);
      if (!r) return std::unexpected(r.error());
      got = *r;
      inputDone = got < want;
    }
    const int32_t extra = int32_t(std::min<int64_t>(want - got, tailLeft));
    tailLeft -= extra;
    const int32_t n = got + extra;
    if (n == 0) break;
    FeedInputs(inst, scratchPtrs.data(), src.Channels(), got, n);

    inst.Changes().Clear();
    for (; nextChange < changes.size() && changes[nextChange].at < done.frames + n; nextChange++) {
      const Change& c = changes[nextChange];
      if (!inst.Changes().Add(c.id, int32_t(c.at - done.frames), c.value)) {
        return std::unexpected(Errorf("--automate: too many changes within one block at %s",
                                      Seconds(double(c.at) / rate)));
      }
    }

    const auto t0 = Clock::now();
    if (Error err = inst.Process(n)) return std::unexpected(Errorf("%s: %v", inst.Name(), err));
    done.processing += Clock::now() - t0;
    if (Error err = outputs.sink->Write(outPtrs.data(), n)) return std::unexpected(err);
    if (outputs.tap) outputs.tap->Add(outPtrs.data(), n);
    done.frames += n;
    progress.Update(done.frames);
  }
  inst.Stop();
  progress.Finish();
  return done;
}

// Puts every output in place: the spectrogram, the audio, the state.
[[nodiscard]] Error CommitOutputs(RenderOutputs& outputs, const RenderOptions& opts) {
  if (outputs.pictureFile) {
    const std::string name = opts.output.substr(opts.output.find_last_of('/') + 1);
    if (Error err =
            CommitPicture(*outputs.pictureFile, DrawSpectrogram(outputs.tap->Get(), name))) {
      return err;
    }
  }
  if (Error err = outputs.sink->Commit()) return err;
  if (outputs.stateFile) {
    if (Error err = WriteFileAtomically(opts.stateOut, outputs.state)) return err;
    outputs.stateFile.reset();
  }
  return {};
}

}  // namespace

Error RunList(const ListOptions& opts) {
  auto l = LoadModule(opts.bundle);
  if (!l) return l.error();
  auto info = l->factory->Info();
  Out(Sprintf("module: %s\n", l->module->Path()));
  if (info) {
    Out(Sprintf("vendor: %s\nurl: %s\nemail: %s\n", info->vendor, info->url, info->email));
  }
  Out(Sprintf("classes (%d):\n", int(l->classes.size())));
  for (size_t i = 0; i < l->classes.size(); i++) {
    const auto& c = l->classes[i];
    Out(Sprintf("  %d  %s  %-30s %s\n", int(i), HexID(c.cid), c.name, c.category));
  }
  if (opts.className.empty()) return Error();
  if (opts.className == "all") {
    for (size_t i = 0; i < l->classes.size(); i++) ListClass(*l->factory, l->classes[i], int(i));
    return Error();
  }
  auto cls = FindClass(l->classes, opts.className);
  if (!cls) return cls.error();
  int index = 0;
  for (size_t i = 0; i < l->classes.size(); i++) {
    if (l->classes[i].cid == cls->cid) index = int(i);
  }
  ListClass(*l->factory, *cls, index);
  return Error();
}

Error RunRender(const RenderOptions& opts) {
  CleanUpOnSignals();
  const auto started = Clock::now();

  // Input first: the cheapest mistakes to find.
  auto src = OpenInput(opts);
  if (!src) return src.error();
  const double rate = opts.rate.value_or((*src)->Rate());

  auto opened = OpenInstance(opts.bundle, opts.className);
  if (!opened) return opened.error();
  Instance& inst = *opened->inst;
  if (Error err = CheckInputChannels(**src, inst, opts)) return err;
  auto state = ReadStateFile(opts.stateIn);
  if (!state) return state.error();
  if (Error err = ApplySettings(inst, *state, opts.sets)) return err;
  auto changes = ScheduleChanges(inst, opts.automations, rate);
  if (!changes) return changes.error();

  auto outputs = OpenOutputs(opts, inst, rate);
  if (!outputs) return outputs.error();
  if (Error err = StartProcessing(inst, rate, opts.block.Max())) return err;
  auto rendered = RenderBlocks(inst, **src, *changes, *outputs, opts, rate);
  if (!rendered) return rendered.error();
  if (Error err = CommitOutputs(*outputs, opts)) return err;

  if (!opts.quiet) {
    const double audio = double(rendered->frames) / rate;
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double proc = std::chrono::duration<double>(rendered->processing).count();
    Out(
        Sprintf("%s: %s of audio at %v Hz through %q in %s, %.0fx real time (process calls "
                "alone %.0fx)\n",
                opts.output, Seconds(audio), rate, inst.Name(), Seconds(wall),
                RealTime(audio, wall), RealTime(audio, proc)));
  }
  return Error();
}

Error RunBench(const BenchOptions& opts) {
  auto opened = OpenInstance(opts.bundle, opts.className);
  if (!opened) return opened.error();
  Instance& inst = *opened->inst;
  if (Error err = StartProcessing(inst, opts.rate, opts.block)) return err;

  const int64_t frames = std::max<int64_t>(opts.length.ToSamples(opts.rate), opts.block);
  // The input is generated once, so that the timed loop is the process call
  // and a copy of its input.
  auto noise = Generate("noise", opts.rate, frames);
  std::vector<std::vector<float>> signal(2, std::vector<float>(size_t(frames)));
  float* sigPtrs[2] = {signal[0].data(), signal[1].data()};
  if (auto r = noise->Read(sigPtrs, int32_t(frames)); !r) return r.error();
  // Every input gets one of the two channels, in turn.
  std::vector<const float*> from(size_t(std::max(inst.InputChannels(), 1)));

  auto round = [&](int64_t total) -> Result<double> {
    const auto t0 = Clock::now();
    for (int64_t pos = 0; pos < total; pos += opts.block) {
      const int32_t n = int32_t(std::min<int64_t>(opts.block, total - pos));
      const int64_t at = pos % (frames - n + 1);
      for (size_t ch = 0; ch < from.size(); ch++) from[ch] = signal[ch % 2].data() + at;
      FeedInputs(inst, from.data(), int32_t(from.size()), n, n);
      if (Error err = inst.Process(n)) return std::unexpected(err);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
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
  const double median = times[times.size() / 2], best = times.front();
  const double audio = double(frames) / opts.rate;
  auto nsPerFrame = [&](double t) { return t * 1e9 / double(frames); };
  Out(Sprintf("%s: block %d at %v Hz, %d %s of %s of audio\n", inst.Name(), opts.block, opts.rate,
              opts.rounds, opts.rounds == 1 ? "round" : "rounds", Seconds(audio)));
  Out(Sprintf("  median %.1f ns/frame, %.0fx real time\n", nsPerFrame(median),
              RealTime(audio, median)));
  Out(Sprintf("  best   %.1f ns/frame, %.0fx real time\n", nsPerFrame(best),
              RealTime(audio, best)));
  return Error();
}

}  // namespace velkin::tool
