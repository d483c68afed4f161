/*
 * Pins down how the tool's command-line text becomes typed values. The small parsers for times,
 * automation, assignments and block sizes are tested first, then whole command lines made of them,
 * and last the lookup of a class by the name a user types. Good input is checked field by field.
 * Much of the bad input is checked against the exact message, so rewording an error means changing
 * the tests with it.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/session.h"
#include "support/expect_ok.h"

namespace velkin::tool {
namespace {

// A parsed time holds either seconds or a sample count. A samples value of -1 marks a time given
// in seconds, which ToSamples multiplies by the rate; a real count is returned as it is, whatever
// the rate.
TEST(ParseTime, Forms) {
  struct Case {
    const char* text;
    double seconds;
    int64_t samples;
    int64_t at48k;
  };
  // At 48000 Hz, 250ms is 0.25 * 48000 = 12000 samples, while 44100smp stays 44100. Spaces around
  // the number and before the unit are accepted, and so is exponent notation.
  const Case cases[] = {
      {"0", 0, -1, 0},
      {"2", 2, -1, 96000},
      {"2.5s", 2.5, -1, 120000},
      {" 1.5 s", 1.5, -1, 72000},
      {"250ms", 0.25, -1, 12000},
      {"44100smp", 0, 44100, 44100},
      {"7 samples", 0, 7, 7},
      {"1e-3", 0.001, -1, 48},
  };
  for (const Case& c : cases) {
    auto t = ParseTime(c.text);
    ASSERT_OK(t) << c.text;
    EXPECT_DOUBLE_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(t->samples, c.samples) << c.text;
    EXPECT_EQ(t->ToSamples(48000), c.at48k) << c.text;
  }
}

TEST(ParseTime, Refusals) {
  // Covers an empty text, a unit without a number, negative values, a fractional sample count,
  // values that are not finite, an unknown unit and a decimal comma. They share one message that
  // quotes the input unchanged.
  for (const char* text : {"", "s", "-1", "abc", "1.5smp", "-3smp", "inf", "nan", "2h", "1,5"}) {
    auto t = ParseTime(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().Message(),
              std::string("time \"") + text +
                  "\": expected seconds (1.5, 1.5s, 250ms) or samples (44100smp)");
  }
}

TEST(ParseAutomation, PointsInOrderGiven) {
  // Values stay text, so "2000 Hz" keeps its space and unit for a later step to read. The points
  // are not sorted: at 44100 Hz the third one lies at 1 s, before the second at 2.5 s, and the
  // parser has no rate with which to compare them.
  auto a = ParseAutomation("Minimum=0:100,2.5:2000 Hz,44100smp:300");
  ASSERT_OK(a);
  EXPECT_EQ(a->name, "Minimum");
  EXPECT_EQ(a->points, (std::vector<AutomationPoint>{
                           {{0, -1}, "100"}, {{2.5, -1}, "2000 Hz"}, {{0, 44100}, "300"}}));
}

TEST(ParseAutomation, Refusals) {
  struct Case {
    const char* arg;
    const char* error;
  };
  // The first three rows lack a name, an equals sign or any points and get the general usage
  // message. The fourth names the point that has no colon. The last puts ParseTime's own message
  // behind the quoted argument, so a change to that wording shows up here too.
  const Case cases[] = {
      {"Depth", "--automate \"Depth\": expected NAME=TIME:VALUE,TIME:VALUE,..."},
      {"=1:2", "--automate \"=1:2\": expected NAME=TIME:VALUE,TIME:VALUE,..."},
      {"Depth=", "--automate \"Depth=\": expected NAME=TIME:VALUE,TIME:VALUE,..."},
      {"Depth=1:5,6", "--automate \"Depth=1:5,6\": point \"6\" is not TIME:VALUE"},
      {"Depth=x:5",
       "--automate \"Depth=x:5\": time \"x\": expected seconds (1.5, 1.5s, 250ms) or samples "
       "(44100smp)"},
  };
  for (const Case& c : cases) {
    auto a = ParseAutomation(c.arg);
    ASSERT_FALSE(a) << c.arg;
    EXPECT_EQ(a.error().Message(), c.error);
  }
}

TEST(ParseAssignment, SplitsAtTheFirstEquals) {
  auto a = ParseAssignment("Depth=50 %");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (Assignment{"Depth", "50 %"}));
  // The name is trimmed, and the text after the first equals sign is kept whole, so a value may
  // itself contain one.
  a = ParseAssignment(" Rate =a=b");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (Assignment{"Rate", "a=b"}));
  EXPECT_EQ(ParseAssignment("Depth").error().Message(), "--set \"Depth\": expected NAME=VALUE");
  // An empty name is refused even though a value follows.
  EXPECT_FALSE(ParseAssignment("=5"));
}

TEST(ParseBlock, SizesAndRandom) {
  EXPECT_EQ(ParseBlock("32")->size, 32);
  EXPECT_FALSE(ParseBlock("32")->random);
  EXPECT_TRUE(ParseBlock("random")->random);
  // Max() is the largest block a plan can ask for: kRandomMax for random sizes, the size itself
  // for a fixed one.
  EXPECT_EQ(ParseBlock("random")->Max(), BlockPlan::kRandomMax);
  EXPECT_EQ(ParseBlock("65536")->Max(), 65536);
  // The accepted range is 1 to 65536, so 0 and 65537 sit just outside it. Trailing characters are
  // refused, and the word random is case-sensitive.
  for (const char* bad : {"0", "-4", "65537", "12x", "", "Random"}) {
    EXPECT_FALSE(ParseBlock(bad)) << bad;
  }
}

// Lets a test write its arguments as a braced list. The views point at string literals, so they
// outlive the call.
Result<Command> Parse(std::vector<std::string_view> args) {
  return ParseCommandLine(args);
}

TEST(ParseCommandLine, Render) {
  // Mixes the two ways to give a value, "--block=random" and "--seed 7", and puts options ahead of
  // the two paths. The repeated --set must add to the list in order instead of replacing the
  // earlier one.
  auto c = Parse({"render",
                  "--class",
                  "2008",
                  "--block=random",
                  "--seed",
                  "7",
                  "--set",
                  "Depth=50 %",
                  "--set",
                  "Rate=2",
                  "--automate",
                  "Minimum=0:300",
                  "--state-in",
                  "a.state",
                  "--state-out=b.state",
                  "--tail",
                  "250ms",
                  "--bits",
                  "24",
                  "-q",
                  "in.wav",
                  "out.flac"});
  ASSERT_OK(c);
  ASSERT_EQ(c->kind, Command::Kind::kRender);
  const RenderOptions& r = c->render;
  EXPECT_EQ(r.className, "2008");
  EXPECT_TRUE(r.block.random);
  EXPECT_EQ(r.seed, 7u);
  EXPECT_EQ(r.sets, (std::vector<Assignment>{{"Depth", "50 %"}, {"Rate", "2"}}));
  ASSERT_EQ(r.automations.size(), 1u);
  EXPECT_EQ(r.stateIn, "a.state");
  EXPECT_EQ(r.stateOut, "b.state");
  // A rate of 1000 makes samples equal milliseconds, so 250ms reads as 250.
  EXPECT_EQ(r.tail.ToSamples(1000), 250);
  EXPECT_EQ(r.bits, 24);
  EXPECT_TRUE(r.quiet);
  EXPECT_EQ(r.input, "in.wav");
  EXPECT_EQ(r.output, "out.flac");
  EXPECT_FALSE(r.rate);  // the input's rate
}

TEST(ParseCommandLine, GenerateTakesOnlyAnOutputAndDefaultsTheRate) {
  // With --generate there is no input file, so the single path is the output. There is also no
  // file to take a rate from, hence the default of 44100, and 2 s of it are 88200 samples.
  auto c = Parse({"render", "--generate", "chord", "--length", "2", "demo.wav"});
  ASSERT_OK(c);
  EXPECT_EQ(c->render.generate, "chord");
  EXPECT_EQ(c->render.output, "demo.wav");
  EXPECT_EQ(c->render.input, "");
  EXPECT_EQ(c->render.rate, 44100.0);
  EXPECT_EQ(c->render.length.ToSamples(44100), 88200);
}

TEST(ParseCommandLine, ListAndBench) {
  auto l = Parse({"list", "/x/Vortalis.vst3", "--class", "all"});
  ASSERT_TRUE(l);
  EXPECT_EQ(l->kind, Command::Kind::kList);
  EXPECT_EQ(l->list.bundle, "/x/Vortalis.vst3");
  EXPECT_EQ(l->list.className, "all");
  auto b = Parse({"bench", "--block", "64", "--rate", "96000", "--rounds", "3"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bench.block, 64);
  EXPECT_EQ(b->bench.rate, 96000);
  EXPECT_EQ(b->bench.rounds, 3);
  // An empty command line asks for help instead of being an error.
  EXPECT_EQ(Parse({})->kind, Command::Kind::kHelp);
  EXPECT_EQ(Parse({"--help"})->kind, Command::Kind::kHelp);
}

TEST(ParseCommandLine, SpectrogramAndPlot) {
  auto s = Parse({"spectrogram", "in.flac", "out.png"});
  ASSERT_OK(s);
  EXPECT_EQ(s->kind, Command::Kind::kSpectrogram);
  EXPECT_EQ(s->spectrogram.input, "in.flac");
  EXPECT_EQ(s->spectrogram.output, "out.png");

  auto r = Parse({"render", "--spectrogram", "s.png", "in.wav", "out.wav"});
  ASSERT_OK(r);
  EXPECT_EQ(r->render.spectrogram, "s.png");

  // "--set=Stages=3" is split twice: the first equals sign ends the option name, and the next one
  // separates Stages from 3. The result must match that of the two-word form beside it.
  auto p = Parse({"plot", "--class", "2008", "--set", "Depth=50 %", "--set=Stages=3", "--state-in",
                  "a.state", "--rate", "48000", "--positions", "4", "--csv", "r.csv"});
  ASSERT_OK(p);
  ASSERT_EQ(p->kind, Command::Kind::kPlot);
  EXPECT_EQ(p->plot.className, "2008");
  EXPECT_EQ(p->plot.sets, (std::vector<Assignment>{{"Depth", "50 %"}, {"Stages", "3"}}));
  EXPECT_EQ(p->plot.stateIn, "a.state");
  EXPECT_EQ(p->plot.rate, 48000);
  EXPECT_EQ(p->plot.positions, 4);
  EXPECT_TRUE(p->plot.csv);
  EXPECT_EQ(p->plot.output, "r.csv");

  // Checks the defaults of plot when nothing but the output is given: 44100 Hz, one position and
  // no CSV.
  auto d = Parse({"plot", "p.png"});
  ASSERT_OK(d);
  EXPECT_EQ(d->plot.rate, 44100);
  EXPECT_EQ(d->plot.positions, 1);
  EXPECT_FALSE(d->plot.csv);
}

TEST(ParseCommandLine, MistakesAreOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // The messages begin with the command when the shape of the line is wrong, and with the option
  // when its value is. In the --seed row "-1" is still taken as the option's value despite its
  // dash, so the complaint is about the number. The row with 17 lies one past the upper limit of
  // 16. The last row refuses a picture path equal to the audio output, since both would go to the
  // same file.
  const std::vector<Case> cases = {
      {{"play"},
       "unknown command \"play\" (commands: list, render, bench, spectrogram, plot, shot, help)"},
      {{"render", "in.wav"}, "render: expected INPUT OUTPUT"},
      {{"render", "a", "b", "c"}, "render: expected INPUT OUTPUT"},
      {{"render", "--generate", "noise", "in.wav", "out.wav"},
       "render: with --generate, expected only OUTPUT"},
      {{"render", "--generate", "sine", "o.wav"}, "--generate \"sine\": expected noise or chord"},
      {{"render", "--frob", "a", "b"}, "render: unknown option --frob (see vortalis help)"},
      {{"render", "a", "b", "--set"}, "render: option --set needs a value"},
      {{"render", "--quiet=1", "a", "b"}, "render: option --quiet takes no value"},
      {{"render", "--rate", "0", "a", "b"}, "--rate \"0\": expected a sample rate in Hz"},
      {{"render", "--bits", "8", "a", "b"}, "--bits \"8\": expected 16, 24 or 32 (float)"},
      {{"render", "--seed", "-1", "a", "b"}, "--seed \"-1\": expected a whole number"},
      {{"bench", "--block", "random"}, "--block \"random\": bench needs a fixed size"},
      {{"bench", "--rounds", "0"}, "--rounds \"0\": expected 1 to 1000"},
      {{"list", "a", "b"}, "list: unexpected argument \"b\""},
      {{"spectrogram", "a.wav", "b.png", "c.png"}, "spectrogram: expected INPUT OUTPUT.png"},
      {{"spectrogram", "a.wav", ""}, "spectrogram: empty output path"},
      {{"plot", "--positions", "17", "p.png"}, "--positions \"17\": expected 1 to 16"},
      {{"plot", "--csv=yes", "p.csv"}, "plot: option --csv takes no value"},
      {{"plot", "--automate", "Rate=0:1", "p.png"},
       "plot: unknown option --automate (see vortalis help)"},
      {{"render", "--spectrogram", "o.wav", "i.wav", "o.wav"},
       "render: --spectrogram names the audio output"},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST(FindClass, NamesEditionsIndicesAndIDs) {
  std::vector<host::ClassInfo> classes(5);
  const char* names[] = {"Vortalis", "Vortalis (Retained GUI)", "Vortalis (Retained Headless)",
                         "Vortalis (2008)", "Vortalis (Studio)"};
  for (int i = 0; i < 5; i++) {
    classes[size_t(i)].name = names[i];
    // Fills all 16 bytes of an id with one value, so that each class has an id that is easy to
    // write out: index 1 gets 0x20 throughout, which is the 32-digit text in the last row of the
    // cases.
    classes[size_t(i)].cid.fill(uint8_t(0x10 * (i + 1)));
  }
  struct Case {
    const char* name;
    int want;
  };
  // The same class can be reached by full name in either case, by edition name, by index counted
  // from 0 or by id in hex. An empty name picks the first class. "2008" has to be read as an
  // edition and not as an index, while "3" is an index, and both lead to the same class.
  const Case cases[] = {
      {"", 0},
      {"archive", 0},
      {"Vortalis", 0},
      {"retained-gui", 1},
      {"vortalis (retained gui)", 1},
      {"retained-headless", 2},
      {"retainedHost", 2},
      {"2008", 3},
      {"archive2008", 3},
      {"3", 3},
      {"studio", 4},
      {"Vortalis (Studio)", 4},
      {"4", 4},
      {"20202020202020202020202020202020", 1},
  };
  for (const Case& c : cases) {
    auto cls = FindClass(classes, c.name);
    ASSERT_TRUE(cls) << c.name;
    EXPECT_EQ(cls->name, names[c.want]) << c.name;
  }
  // The message lists the classes actually passed in, followed by the edition names, so the user
  // can see what would have been accepted.
  auto bad = FindClass(classes, "chorus");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "unknown class \"chorus\" (classes: Vortalis, Vortalis (Retained GUI), Vortalis "
            "(Retained Headless), Vortalis (2008), Vortalis (Studio); editions: archive, "
            "retained-gui, retained-headless, 2008, studio)");
}

}  // namespace
}  // namespace velkin::tool
