/*
 * Turns the words after the program name into one filled-in Command, or into an error for the
 * caller to print. ParseCommandLine picks a parser by the first word. That parser creates a
 * Command and a table of options whose handlers write straight into its fields, then ParseArgs
 * walks the arguments, runs the handlers and hands back the positional ones. Only after the walk
 * are the positional arguments counted and stored, and rules that span several options checked.
 * The small text parsers at the top do the number, time and NAME=VALUE work for the handlers, and
 * the first error ends the parse.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "base/format.h"

namespace velkin::tool {

// A sample count of 0 or more wins and ignores the rate; a negative count marks a time held in
// seconds. With 250ms stored as 0.25 s, a rate of 44100 gives 11025. Rounding to the nearest
// sample keeps a product just below a whole number from losing a sample.
int64_t Time::ToSamples(double rate) const {
  if (samples >= 0) return samples;
  return int64_t(std::llround(seconds * rate));
}

namespace {

// The whole text as a finite number, or nothing.
std::optional<double> Number(std::string_view text) {
  double v = 0;
  // from_chars ignores the locale, so the decimal sign is a point on every system. It skips no
  // leading blanks and takes no plus sign, so callers that allow blanks trim first.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The check of end refuses trailing text such as "1.5x". from_chars reads "inf" and "nan" as
  // valid numbers, so the finite check is what keeps them out of the range tests in the callers.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// The whole text as a decimal 64-bit integer, or nothing. "12.0" fails because parsing stops at
// the point, and a number too large for 64 bits fails through ec instead of wrapping.
std::optional<int64_t> Integer(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Drops blanks and tabs at both ends. The result is a view into the caller's text, so it lives
// only as long as that text; a text of blanks alone becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Reads the unit from the end of the text, so the order of the tests matters: "samples" and "ms"
// also end in "s" and have to be tried before it. The result holds either a sample count or
// seconds with samples set to -1, which is how ToSamples tells them apart.
Result<Time> ParseTime(std::string_view text) {
  std::string_view t = Trim(text);
  // Quotes the text as it was given, before trimming, so the user recognizes the argument.
  auto bad = [&] {
    return std::unexpected(
        Errorf("time %q: expected seconds (1.5, 1.5s, 250ms) or samples (44100smp)", text));
  };
  for (std::string_view suffix : {"smp", "samples"}) {
    if (t.ends_with(suffix)) {
      auto n = Integer(Trim(t.substr(0, t.size() - suffix.size())));
      // A negative count must not get through, because ToSamples would take it for a time in
      // seconds and return 0 samples.
      if (!n || *n < 0) return bad();
      return Time{0, *n};
    }
  }
  // Factor from the written unit to seconds: "250ms" leaves "250" and 0.001, giving 0.25. A number
  // without a unit is already in seconds.
  double scale = 1;
  if (t.ends_with("ms")) {
    t.remove_suffix(2);
    scale = 0.001;
  } else if (t.ends_with("s")) {
    t.remove_suffix(1);
  }
  // The second trim allows a blank before the unit, as in "250 ms". A unit on its own, such as
  // "s", leaves an empty text, which Number refuses.
  auto v = Number(Trim(t));
  if (!v || *v < 0) return bad();
  return Time{*v * scale, -1};
}

// Splits at the first equals sign, so the value may contain further ones. "Depth=50 %" becomes the
// name "Depth" and the value "50 %".
Result<Assignment> ParseAssignment(std::string_view arg) {
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos || Trim(arg.substr(0, eq)).empty()) {
    return std::unexpected(Errorf("--set %q: expected NAME=VALUE", arg));
  }
  // Only the name is trimmed. The value stays as typed and may be empty, since how a value reads
  // is not decided here.
  return Assignment{std::string(Trim(arg.substr(0, eq))), std::string(arg.substr(eq + 1))};
}

// Splits NAME=TIME:VALUE,... into a name and its points. "Depth=0:10 %,1.5s:50 %" gives two
// points, at 0 s with "10 %" and at 1.5 s with "50 %". The points keep the order in which they
// were written; nothing here sorts them or compares their times.
Result<Automation> ParseAutomation(std::string_view arg) {
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos || Trim(arg.substr(0, eq)).empty() || eq + 1 == arg.size()) {
    return std::unexpected(Errorf("--automate %q: expected NAME=TIME:VALUE,TIME:VALUE,...", arg));
  }
  Automation a{std::string(Trim(arg.substr(0, eq))), {}};
  std::string_view rest = arg.substr(eq + 1);
  while (true) {
    // For the last point comma is npos, and substr then takes the rest of the text. Commas
    // separate points, so a value cannot contain one. A trailing comma leaves an empty last point,
    // which fails for want of a colon.
    size_t comma = rest.find(',');
    std::string_view point = rest.substr(0, comma);
    size_t colon = point.find(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(
          Errorf("--automate %q: point %q is not TIME:VALUE", arg, std::string(point)));
    }
    // The split is at the first colon, so a value may hold more of them. The time may use any unit
    // ParseTime knows, and units may differ from point to point.
    auto at = ParseTime(point.substr(0, colon));
    if (!at) return std::unexpected(Errorf("--automate %q: %v", arg, at.error()));
    a.points.push_back({*at, std::string(point.substr(colon + 1))});
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return a;
}

// A block size as a number, or "random", which stores kRandomMax as the size and sets the random
// flag. Callers must look at the flag before they treat the size as fixed.
Result<BlockPlan> ParseBlock(std::string_view text) {
  if (text == "random") return BlockPlan{BlockPlan::kRandomMax, true};
  auto n = Integer(text);
  // The range is tested on the 64-bit number, before the cast to int32_t below could cut it down
  // to a value that looks valid.
  if (!n || *n < 1 || *n > BlockPlan::kLargest) {
    return std::unexpected(
        Errorf("--block %q: expected a size from 1 to %d, or random", text, BlockPlan::kLargest));
  }
  return BlockPlan{int32_t(*n), false};
}

namespace {

// One option of a command: its name and what to do with its value (options
// without a value get an empty one).
struct Option {
  // Tells ParseArgs whether the option uses up the next argument.
  bool takesValue;
  // Stores or checks the value. A returned error ends the walk over the arguments.
  std::function<Error(std::string_view)> apply;
};

// Accepts fractional rates from 1 to 1e7. The error text names --rate, so this parser fits that
// option only.
Result<double> ParseRate(std::string_view v) {
  auto r = Number(v);
  if (!r || *r < 1 || *r > 1e7) {
    return std::unexpected(Errorf("--rate %q: expected a sample rate in Hz", v));
  }
  return *r;
}

// Walks args: options (--name VALUE or --name=VALUE) go to their handlers,
// everything else is positional. "--" ends the options.
Result<std::vector<std::string>> ParseArgs(const std::string& command,
                                           std::span<const std::string_view> args,
                                           const std::map<std::string, Option, std::less<>>& opts) {
  std::vector<std::string> positional;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); i++) {
    std::string_view a = args[i];
    // A lone "-" is positional. Other arguments with a leading dash, "-5" included, are looked up
    // as options unless "--" came before them.
    if (optionsDone || !a.starts_with("-") || a == "-") {
      positional.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    std::string_view name = a, value;
    bool inlineValue = false;
    // Splits at the first equals sign only, so "--set=Depth=50 %" gives the option "--set" and the
    // value "Depth=50 %". Single-dash options have no such form: "-q=1" is looked up whole and
    // reported as unknown.
    if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // The table's std::less<> lets find compare a string_view directly, without building a
    // std::string.
    auto it = opts.find(name);
    if (it == opts.end()) {
      return std::unexpected(Errorf("%s: unknown option %s (see vortalis help)", command, name));
    }
    if (it->second.takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        return std::unexpected(Errorf("%s: option %s needs a value", command, name));
      }
      // Takes the next argument whatever it looks like, even with a leading dash, and moves i past
      // it so that the loop does not read it again as an option or a positional argument.
      value = args[++i];
    } else if (!it->second.takesValue && inlineValue) {
      // Tested by the flag and not by an empty value, so "--quiet=" is refused just like
      // "--quiet=1".
      return std::unexpected(Errorf("%s: option %s takes no value", command, name));
    }
    // Handlers run in command-line order. When an option is repeated, one that stores a single
    // value keeps the last, while --set and --automate collect each use.
    if (Error err = it->second.apply(value)) return std::unexpected(err);
  }
  return positional;
}

using OptionTable = std::map<std::string, Option, std::less<>>;

// Option builders: most options store a text, a flag or a parsed value.
Option Text(std::string& dst) {
  // The handler keeps a reference to dst, so dst must outlive the table. The command parsers
  // ensure this by declaring their Command before the table in the same function.
  return {true, [&dst](std::string_view v) {
            dst = v;
            return Error();
          }};
}

Option Flag(bool& dst) {
  return {false, [&dst](std::string_view) {
            dst = true;
            return Error();
          }};
}

// parse: string_view -> Result<U>; its value is stored in dst.
template <typename T, typename Parse>
Option Parsed(T& dst, Parse parse) {
  // dst changes only when parse succeeds. The parsed value is assigned to dst, so the two types
  // may differ as long as that assignment works.
  return {true, [&dst, parse](std::string_view v) -> Error {
            auto x = parse(v);
            if (!x) return x.error();
            dst = *x;
            return Error();
          }};
}

// Puts the option's name before the message of ParseTime, which knows only the text and not where
// it came from.
Result<Time> ParseTimeOption(const char* name, std::string_view v) {
  auto t = ParseTime(v);
  if (!t) return std::unexpected(Errorf("%s: %v", name, t.error()));
  return t;
}

Option TimeOption(const char* name, Time& dst) {
  // Only the pointer name is captured, so it must stay valid as long as the option; the callers
  // pass string literals.
  return Parsed(dst, [name](std::string_view v) { return ParseTimeOption(name, v); });
}

// A whole number from lo to hi, or the error text err (with the value quoted).
template <typename T>
Option Whole(T& dst, int64_t lo, int64_t hi, const char* err) {
  // The bounds are checked on 64 bits before the cast to T, so lo and hi have to fit T. err is a
  // format string with exactly one placeholder, for the refused text.
  return Parsed(dst, [lo, hi, err](std::string_view v) -> Result<T> {
    auto n = Integer(v);
    if (!n || *n < lo || *n > hi) return std::unexpected(Errorf(err, v));
    return T(*n);
  });
}

Result<Command> ParseList(std::span<const std::string_view> args) {
  Command c{Command::Kind::kList};
  const OptionTable opts = {
      {"--class", Text(c.list.className)},
      {"--bundle", Text(c.list.bundle)},
  };
  auto pos = ParseArgs("list", args, opts);
  if (!pos) return std::unexpected(pos.error());
  if (pos->size() > 1) {
    return std::unexpected(Errorf("list: unexpected argument %q", (*pos)[1]));
  }
  // The bundle can come from --bundle or as a positional argument. The positional one is stored
  // after the walk, so it wins when both are given.
  if (pos->size() == 1) c.list.bundle = (*pos)[0];
  return c;
}

// Expects INPUT OUTPUT, or just OUTPUT with --generate. The handlers fill c.render through r while
// ParseArgs runs; the checks below it depend on several options together and so have to wait until
// the walk is done.
Result<Command> ParseRender(std::span<const std::string_view> args) {
  Command c{Command::Kind::kRender};
  RenderOptions& r = c.render;
  const OptionTable opts = {
      {"--bundle", Text(r.bundle)},
      {"--class", Text(r.className)},
      {"--rate", Parsed(r.rate, ParseRate)},
      {"--block", Parsed(r.block, ParseBlock)},
      {"--seed", Whole(r.seed, 0, UINT32_MAX, "--seed %q: expected a whole number")},
      {"--set",
       {true,
        [&](std::string_view v) {
          auto a = ParseAssignment(v);
          if (!a) return a.error();
          // Appended in command-line order, with repeats of the same name kept. The name and value
          // remain text here, as no plug-in is loaded yet to interpret them.
          r.sets.push_back(*a);
          return Error();
        }}},
      {"--automate",
       {true,
        [&](std::string_view v) {
          auto a = ParseAutomation(v);
          if (!a) return a.error();
          r.automations.push_back(*a);
          return Error();
        }}},
      {"--state-in", Text(r.stateIn)},
      {"--state-out", Text(r.stateOut)},
      {"--tail", TimeOption("--tail", r.tail)},
      {"--generate",
       {true,
        [&](std::string_view v) {
          // The empty text is refused too, so after parsing an empty generate means that the
          // option was not given.
          if (v != "noise" && v != "chord") {
            return Errorf("--generate %q: expected noise or chord", v);
          }
          r.generate = v;
          return Error();
        }}},
      {"--length", TimeOption("--length", r.length)},
      {"--bits", Parsed(r.bits,
                        [](std::string_view v) -> Result<int> {
                          auto n = Integer(v);
                          if (!n || (*n != 16 && *n != 24 && *n != 32)) {
                            return std::unexpected(
                                Errorf("--bits %q: expected 16, 24 or 32 (float)", v));
                          }
                          return int(*n);
                        })},
      {"--quiet", Flag(r.quiet)},
      {"-q", Flag(r.quiet)},
      {"--spectrogram", Text(r.spectrogram)},
  };
  auto pos = ParseArgs("render", args, opts);
  if (!pos) return std::unexpected(pos.error());
  // Counted after the walk, so --generate may also stand behind the output path: "out.wav
  // --generate noise" has one positional argument and wants one.
  size_t want = r.generate.empty() ? 2 : 1;
  const char* usage = r.generate.empty() ? "render: expected INPUT OUTPUT"
                                         : "render: with --generate, expected only OUTPUT";
  if (pos->size() != want) return std::unexpected(Error::New(usage));
  if (r.generate.empty()) r.input = (*pos)[0];
  // The last positional argument is the output in both forms, because the count was checked just
  // above.
  r.output = pos->back();
  if (r.output.empty()) return std::unexpected(Error::New("render: empty output path"));
  // Keeps the picture from being written over the audio. The output is known to be non-empty here,
  // so an empty spectrogram path cannot match it.
  if (r.spectrogram == r.output) {
    return std::unexpected(Error::New("render: --spectrogram names the audio output"));
  }
  // A generated signal has no input file to take a rate from, so it needs a default. With an input
  // file the rate stays unset, which leaves the choice to the file.
  if (!r.generate.empty() && !r.rate) r.rate = 44100;
  return c;
}

Result<Command> ParseBench(std::span<const std::string_view> args) {
  Command c{Command::Kind::kBench};
  BenchOptions& b = c.bench;
  const OptionTable opts = {
      {"--bundle", Text(b.bundle)},
      {"--class", Text(b.className)},
      {"--rate", Parsed(b.rate, ParseRate)},
      {"--block", Parsed(b.block,
                         [](std::string_view v) -> Result<int32_t> {
                           // Reuses the size check of --block in render, then refuses "random" and
                           // stores the bare size.
                           auto p = ParseBlock(v);
                           if (!p) return std::unexpected(p.error());
                           if (p->random)
                             return std::unexpected(
                                 Errorf("--block %q: bench needs a fixed size", v));
                           return p->size;
                         })},
      {"--length", TimeOption("--length", b.length)},
      {"--rounds", Whole(b.rounds, 1, 1000, "--rounds %q: expected 1 to 1000")},
  };
  auto pos = ParseArgs("bench", args, opts);
  if (!pos) return std::unexpected(pos.error());
  if (pos->size() > 1) return std::unexpected(Errorf("bench: unexpected argument %q", (*pos)[1]));
  // As in list, a positional bundle overrides --bundle.
  if (pos->size() == 1) b.bundle = (*pos)[0];
  return c;
}

Result<Command> ParseSpectrogram(std::span<const std::string_view> args) {
  Command c{Command::Kind::kSpectrogram};
  // The table is empty, so an argument with a leading dash is an unknown option. A file name that
  // starts with a dash has to follow "--".
  auto pos = ParseArgs("spectrogram", args, {});
  if (!pos) return std::unexpected(pos.error());
  if (pos->size() != 2) {
    return std::unexpected(Error::New("spectrogram: expected INPUT OUTPUT.png"));
  }
  c.spectrogram.input = (*pos)[0];
  c.spectrogram.output = (*pos)[1];
  if (c.spectrogram.output.empty()) {
    return std::unexpected(Error::New("spectrogram: empty output path"));
  }
  return c;
}

// Takes exactly one positional argument, the output. Unlike list and bench, the bundle can be
// given only with --bundle.
Result<Command> ParsePlot(std::span<const std::string_view> args) {
  Command c{Command::Kind::kPlot};
  PlotOptions& p = c.plot;
  const OptionTable opts = {
      {"--bundle", Text(p.bundle)},
      {"--class", Text(p.className)},
      {"--rate", Parsed(p.rate, ParseRate)},
      {"--set",
       {true,
        [&](std::string_view v) {
          auto a = ParseAssignment(v);
          if (!a) return a.error();
          p.sets.push_back(*a);
          return Error();
        }}},
      {"--state-in", Text(p.stateIn)},
      {"--positions", Whole(p.positions, 1, 16, "--positions %q: expected 1 to 16")},
      {"--csv", Flag(p.csv)},
  };
  auto pos = ParseArgs("plot", args, opts);
  if (!pos) return std::unexpected(pos.error());
  if (pos->size() != 1) return std::unexpected(Error::New("plot: expected one OUTPUT"));
  p.output = (*pos)[0];
  if (p.output.empty()) return std::unexpected(Error::New("plot: empty output path"));
  return c;
}

// Follows the same steps as ParsePlot: options into c.shot, then exactly one non-empty output
// path.
Result<Command> ParseShot(std::span<const std::string_view> args) {
  Command c{Command::Kind::kShot};
  ShotOptions& s = c.shot;
  const OptionTable opts = {
      {"--bundle", Text(s.bundle)},
      {"--class", Text(s.className)},
      {"--set",
       {true,
        [&](std::string_view v) {
          auto a = ParseAssignment(v);
          if (!a) return a.error();
          s.sets.push_back(*a);
          return Error();
        }}},
      {"--state-in", Text(s.stateIn)},
      {"--scale", Parsed(s.scale,
                         [](std::string_view v) -> Result<double> {
                           auto f = Number(v);
                           // Both limits are included. Written as a negated range, the test would
                           // also refuse a NaN, for which each comparison is false.
                           if (!f || !(*f >= 0.25 && *f <= 8)) {
                             return std::unexpected(
                                 Errorf("--scale %q: expected a factor from 0.25 to 8", v));
                           }
                           return *f;
                         })},
      {"--time", TimeOption("--time", s.time)},
  };
  auto pos = ParseArgs("shot", args, opts);
  if (!pos) return std::unexpected(pos.error());
  if (pos->size() != 1) return std::unexpected(Error::New("shot: expected one OUTPUT.png"));
  s.output = (*pos)[0];
  if (s.output.empty()) return std::unexpected(Error::New("shot: empty output path"));
  return c;
}

}  // namespace

// Only the first argument can name the command, so options have to come after it. "--help" and
// "-h" count only in that place: "list --help" reaches ParseArgs and is an unknown option there.
// No arguments at all means help, not an error.
Result<Command> ParseCommandLine(std::span<const std::string_view> args) {
  if (args.empty()) return Command{Command::Kind::kHelp};
  std::string_view cmd = args[0];
  auto rest = args.subspan(1);
  if (cmd == "help" || cmd == "--help" || cmd == "-h") return Command{Command::Kind::kHelp};
  if (cmd == "list") return ParseList(rest);
  if (cmd == "render") return ParseRender(rest);
  if (cmd == "bench") return ParseBench(rest);
  if (cmd == "spectrogram") return ParseSpectrogram(rest);
  if (cmd == "plot") return ParsePlot(rest);
  if (cmd == "shot") return ParseShot(rest);
  return std::unexpected(Errorf(
      "unknown command %q (commands: list, render, bench, spectrogram, plot, shot, help)", cmd));
}

// A raw string that main prints with fputs, so the percent signs in it stand for themselves. Its
// limits and defaults are written out by hand and must be changed together with the parsers, such
// as 1 to 16 for --positions or 0.25 to 8 for --scale.
std::string Usage() {
  return R"(vortalis: runs a VST 3 module the way a host does.

usage:
  vortalis list [BUNDLE] [--class NAME|all]
      The module's classes with their class IDs; with --class, each chosen
      class's parameters, units and program lists.
  vortalis render [options] INPUT OUTPUT
  vortalis render [options] --generate noise|chord [--length TIME] OUTPUT
      Processes an audio file (anything libsndfile reads; mono feeds both
      channels) into OUTPUT (.wav, .flac, .aiff, .w64, .caf, .ogg).
  vortalis bench [BUNDLE] [--class NAME] [--block N] [--rate HZ] [--length TIME] [--rounds N]
      Real-time factor and nanoseconds per frame of the process call.
  vortalis spectrogram INPUT OUTPUT.png
      A picture of INPUT's spectrum over time: time across, 20 Hz to 20 kHz
      (or half the sample rate) upwards on a logarithmic axis, -90 to 0 dBFS
      as colour; the mean power of all channels.
  vortalis plot [--bundle PATH] [--class NAME] [--set NAME=VALUE]... [--state-in FILE]
                [--rate HZ] [--positions N] [--csv] OUTPUT
      The magnitude response of a class at its settings from 20 Hz to 20 kHz,
      measured through its process call from an impulse with the sweep held
      still (its Rate parameter is automated to the minimum, as a host would).
      One position: the sweep held at its start. --positions N (1 to 16): N
      points spread over 1 / Rate seconds (the sweep runs at the class's Rate
      until each point, then stops; for Vortalis over the rise from Minimum
      to Maximum; the archive edition's sweep stops when --set changes its
      Rate). For the project's own classes the response model the editor
      draws is shown as well (a dark line inside each measured curve), fed
      with the settings the engine hears, which the subtitle shows.
      OUTPUT is a PNG, or with --csv a text table with the header
      hz,measured_db,model_db and one row per frequency (a column pair per
      position when N > 1; model_db empty where there is no model). A
      response still ringing three seconds after the impulse (feedback at
      the edge of stability) is measured as far as that and noted.
      --rate is the host rate of the measurement (default 44100).
  vortalis shot [--bundle PATH] [--class NAME] [--set NAME=VALUE]... [--state-in FILE]
                [--scale F] [--time TIME] OUTPUT.png
      A picture of the class's editor as a host shows it: the editor is
      attached to a window on the display named by DISPLAY (or, when DISPLAY
      is unset or unreachable, on a private Xvfb started and stopped for the
      shot), given the content scale F (0.25 to 8; default: none given),
      ticked through the host's run loop for TIME (default 0.5s; samples
      count at 44100 Hz), and read back from the X server. On a shared
      desktop keep other windows off it while it runs.

render options:
  --bundle PATH          the VST 3 bundle (default: the project's own)
  --class NAME           class name, or edition: archive, retained-gui,
                         retained-headless, 2008, studio (default: the first class)
  --rate HZ              host sample rate (default: the input's; no resampling)
  --block N|random       block size (default 512); random: 1..512 from --seed
  --seed N               seed of the random block sizes (default 1)
  --set NAME=VALUE       set a parameter before the first block, VALUE as the
                         plug-in reads it ("--set Minimum=440", "--set 'Depth=50 %'")
  --automate NAME=T:V,.. parameter changes at times T, each holding until the next
  --state-in FILE        load a component state before --set
  --state-out FILE       save the component state the render starts from
  --tail TIME            process silence for TIME after the input ends
  --bits 16|24|32        output sample format (32: float; default float, FLAC 24)
  --quiet, -q            no summary line
  --spectrogram FILE     also write a PNG spectrogram of the output
TIME is seconds (2, 2.5s), milliseconds (250ms) or samples (44100smp).
)";
}

}  // namespace velkin::tool
