/*
 * Checks plugin parameters from their building to their use from two threads. A Parameter stores a
 * value normalized to 0..1 and maps it to a plain value in its own range, by a straight line, in
 * whole steps or along a logarithmic curve; formatting, parsing and the attached Smoother work on
 * the plain value. A Builder collects settings, and TryBuild reports what is wrong with them while
 * Build returns a parameter regardless. Choice builds a parameter from a list of options, and
 * Registry keeps parameters by ID and in the order they were added.
 */
#include "framework/param/param.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "support/expect_ok.h"

namespace velkin::param {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Four steps give five positions, so one step is 1 in plain units and 0.25 normalized.
std::shared_ptr<Parameter> stepped1to5() {
  return New(1, "Steps").Range(1, 5).Steps(4).Build();
}
// The factor 1000 bends the curve so that low frequencies get most of the travel: the middle
// position is near 632, not 10010.
std::shared_ptr<Parameter> logFreq() {
  return New(2, "Freq").Range(20, 20000).Logarithmic(1000).Build();
}

TEST(Parameter, NewHasDocumentedDefaults) {
  auto built = New(42, "Depth").TryBuild();
  ASSERT_OK(built);
  std::shared_ptr<Parameter> p = *built;
  EXPECT_EQ(p->id, 42u);
  EXPECT_EQ(p->name, "Depth");
  // Without a ShortName call the full name is used.
  EXPECT_EQ(p->shortName, "Depth");
  EXPECT_EQ(p->unit, "");
  EXPECT_EQ(p->min, 0);
  EXPECT_EQ(p->max, 1);
  EXPECT_EQ(p->flags, kCanAutomate);
  EXPECT_EQ(p->stepCount, 0);
  EXPECT_EQ(p->unitId, 0);
  EXPECT_EQ(p->GetNormalized(), 0);
  EXPECT_FALSE(p->HasFormatter());
  EXPECT_EQ(p->GetSmoother(), nullptr);
}

TEST(Parameter, BuilderSetsDescription) {
  auto p = New(3, "Feedback")
               .ShortName("Fb")
               .Unit("%")
               .Range(-100, 100)
               .AddFlags(kIsHidden)
               .AddFlags(kIsBypass)
               .UnitID(5)
               .Build();
  EXPECT_EQ(p->shortName, "Fb");
  EXPECT_EQ(p->unit, "%");
  EXPECT_EQ(p->min, -100);
  EXPECT_EQ(p->max, 100);
  // AddFlags adds to what is there: the second call keeps the first one's flag, and the default
  // kCanAutomate stays.
  EXPECT_EQ(p->flags, kCanAutomate | kIsHidden | kIsBypass);
  EXPECT_EQ(p->unitId, 5);
}

// A finite value outside 0..1 is clamped, but a non-finite one is dropped, so +Inf leaves the old
// value instead of becoming 1.
TEST(Parameter, SetNormalizedClampsAndIgnoresNonFinite) {
  struct Case {
    const char* name;
    double set;
    double want;
  };
  const Case cases[] = {
      {"inside", 0.25, 0.25}, {"above", 1.5, 1},    {"below", -0.2, 0}, {"NaN", kNaN, 0.6},
      {"+Inf", kInf, 0.6},    {"-Inf", -kInf, 0.6}, {"one", 1, 1},      {"negative zero", -0.0, 0},
  };
  for (const auto& c : cases) {
    auto p = New(1, "P").Build();
    // Start from a value that clamping cannot produce, so that an ignored call can be told from
    // one that stored 0 or 1.
    p->SetNormalized(0.6);
    p->SetNormalized(c.set);
    EXPECT_EQ(p->GetNormalized(), c.want) << c.name;
  }
}

// On the range -10..10, plain 5 is (5 + 10) / 20 = 0.75. NaN and -Inf leave that untouched, while
// 99 is finite and clamps to 1.
TEST(Parameter, SetPlainNormalizesAndIgnoresNonFinite) {
  auto p = New(1, "Gain").Range(-10, 10).Build();
  p->SetPlain(5);
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.75);
  EXPECT_DOUBLE_EQ(p->GetPlain(), 5);
  p->SetPlain(kNaN);
  p->SetPlain(-kInf);
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.75);
  p->SetPlain(99);
  EXPECT_EQ(p->GetNormalized(), 1);
}

TEST(Parameter, SteppedMapping) {
  auto p = stepped1to5();
  // 4 x 0.375 = 1.5, rounded half away from zero to 2, plus Min 1.
  EXPECT_EQ(p->Denormalize(0.375), 3);
  EXPECT_EQ(p->Normalize(3), 0.5);
  struct Case {
    double normalized;
    double plain;
  };
  // The switch between steps lies halfway: 4 x 0.125 = 0.5 rounds up to step 1, plain 2, while 4 x
  // 0.124 = 0.496 stays at step 0, plain 1. Input outside 0..1 is clamped first, and NaN gives the
  // minimum.
  const Case denorm[] = {
      {0, 1}, {0.125, 2}, {0.124, 1}, {0.625, 4}, {0.875, 5}, {1, 5}, {2, 5}, {-1, 1}, {kNaN, 1},
  };
  for (const auto& c : denorm) EXPECT_EQ(p->Denormalize(c.normalized), c.plain) << c.normalized;
  struct NormCase {
    double plain;
    double normalized;
  };
  // Normalize does not round to a step: 2.5 gives (2.5 - 1) / 4 = 0.375, between two positions.
  // Only Denormalize snaps, turning that 0.375 into 3.
  const NormCase norm[] = {{1, 0}, {2, 0.25}, {5, 1}, {0, 0}, {9, 1}, {kNaN, 0}, {2.5, 0.375}};
  for (const auto& c : norm) EXPECT_EQ(p->Normalize(c.plain), c.normalized) << c.plain;
}

TEST(Parameter, SteppedDenormalizeDoesNotClampToMax) {
  // Validation would reject this range, but the mapping itself trusts StepCount.
  auto p = New(1, "Odd").Range(0, 2).Steps(4).Build();
  // 0 + round(4 x 1) = 4, above the maximum of 2. Build skips the check that the range spans the
  // steps, and it is that check which keeps stepped results inside the range.
  EXPECT_EQ(p->Denormalize(1), 4);
}

// With factor f, the plain value is min + span x ((1 + f)^n - 1) / f, and Normalize is its
// inverse. For 300 that is log(1 + 1000 x 280 / 19980) / log(1001), about 2.709 / 6.909 = 0.392.
// NaN goes to the lower end in both directions.
TEST(Parameter, LogarithmicMapping) {
  auto p = logFreq();
  EXPECT_EQ(p->Denormalize(0), 20);
  EXPECT_EQ(p->Denormalize(1), 20000);
  EXPECT_NEAR(p->Denormalize(0.5), 20 + 19980 * (std::sqrt(1001.0) - 1) / 1000,
              1e-9);  // about 632 Hz
  EXPECT_NEAR(p->Normalize(300), 0.392109, 1e-6);
  EXPECT_EQ(p->Normalize(20000), 1);
  EXPECT_EQ(p->Normalize(20), 0);
  EXPECT_EQ(p->Normalize(1e9), 1);
  EXPECT_EQ(p->Normalize(kNaN), 0);
  EXPECT_EQ(p->Denormalize(kNaN), 20);
  EXPECT_EQ(p->LogarithmicScale(), std::log1p(1000.0));
  // The way there and back must return the same position, and rounding must not push a value close
  // to 1 past the maximum.
  for (double n : {0.01, 0.2, 0.5, 0.77, 0.999}) {
    EXPECT_NEAR(p->Normalize(p->Denormalize(n)), n, 1e-12) << n;
    EXPECT_LE(p->Denormalize(n), 20000);
  }
}

// With f = 1 the general curve ((1 + f)^n - 1) / f becomes 2^n - 1, which can be checked without
// logarithms.
TEST(Parameter, LogarithmicFactorOneIsPowerOfTwo) {
  auto p = New(1, "Curve").Range(0, 10).Logarithmic(1).Build();
  for (double n : {0.1, 0.5, 0.9}) {
    EXPECT_NEAR(p->Denormalize(n), 10 * (std::pow(2.0, n) - 1), 1e-12) << n;
  }
}

// In a double, 1 + 1e-17 is exactly 1, so taking the logarithm of that sum would give 0 and a
// division by it. The curve has to approach the straight line instead: 2.5 out of 10 is 0.25.
TEST(Parameter, TinyLogarithmicFactorActsLinearly) {
  auto p = New(1, "Tiny").Range(0, 10).Logarithmic(1e-17).Build();
  EXPECT_EQ(p->Normalize(2.5), 0.25);
  EXPECT_EQ(p->Denormalize(0.25), 2.5);
  EXPECT_EQ(p->Denormalize(1), 10);
}

TEST(Parameter, LinearMapping) {
  auto p = New(1, "Lin").Range(-50, 150).Build();
  EXPECT_EQ(p->Normalize(50), 0.5);
  EXPECT_EQ(p->Denormalize(0.5), 50);
  EXPECT_EQ(p->Normalize(-100), 0);
  EXPECT_EQ(p->Normalize(1000), 1);
  EXPECT_EQ(p->Denormalize(3), 150);
  // The span is 0 here, and the result must be 0 rather than the NaN of 0 / 0.
  auto empty = New(2, "Empty").Range(5, 5).Build();
  EXPECT_EQ(empty->Normalize(5), 0);
}

// Default takes a plain value, but defaultValue holds it normalized through the curve, so 300 is
// stored as about 0.392. The parameter starts out at that value.
TEST(Parameter, DefaultBecomesNormalizedStartValue) {
  auto built = New(1, "Freq").Range(20, 20000).Logarithmic(1000).Default(300).TryBuild();
  ASSERT_OK(built);
  std::shared_ptr<Parameter> p = *built;
  EXPECT_NEAR(p->defaultValue, 0.392109, 1e-6);
  EXPECT_EQ(p->GetNormalized(), p->defaultValue);
  EXPECT_NEAR(p->GetPlain(), 300, 1e-9);
}

TEST(Builder, ValidationErrors) {
  struct Case {
    const char* name;
    Builder builder;
    std::string message;
    std::vector<Error> causes;
  };
  // Settings refused by a setter are listed first, in front of the problems found in the finished
  // description, where the name comes before the range. "collected then validated" shows all three
  // in that order, one per line. A stepped range must be as wide as its step count: 0..10 needs 10
  // steps, so 4 are refused. Steps and a logarithmic curve also exclude each other, which adds a
  // second message in that case.
  Case cases[] = {
      {"empty range",
       New(1, "Gain").Range(5, 5),
       "\"Gain\": min 5, max 5: parameter max must be greater than min",
       {ErrInvalidRange}},
      {"steps do not span range",
       New(1, "Stages").Range(0, 10).Steps(4),
       "\"Stages\": range 0..10 does not span 4 steps: invalid step count",
       {ErrInvalidStepCount}},
      {"steps and logarithmic",
       New(1, "Stages").Range(0, 10).Steps(4).Logarithmic(10),
       "\"Stages\": range 0..10 does not span 4 steps: invalid step count\n"
       "\"Stages\": logarithmic normalization requires a continuous parameter: invalid step count",
       {ErrInvalidStepCount}},
      {"missing name", New(1, ""), "parameter name must not be empty", {ErrMissingName}},
      {"NaN default",
       New(1, "D").Default(kNaN),
       "default value NaN: invalid number",
       {ErrInvalidNumber}},
      {"infinite default",
       New(1, "D").Default(-kInf),
       "default value -Inf: invalid number",
       {ErrInvalidNumber}},
      {"negative steps",
       New(1, "S").Steps(-1),
       "step count -1: invalid step count",
       {ErrInvalidStepCount}},
      {"zero factor",
       New(1, "L").Logarithmic(0),
       "factor 0: invalid logarithmic curve factor",
       {ErrInvalidCurveFactor}},
      {"infinite factor",
       New(1, "L").Logarithmic(kInf),
       "factor +Inf: invalid logarithmic curve factor",
       {ErrInvalidCurveFactor}},
      {"infinite span",
       New(1, "L").Range(0, kInf).Logarithmic(5),
       "\"L\": logarithmic normalization requires a finite range span: parameter max must be "
       "greater than min",
       {ErrInvalidRange}},
      {"collected then validated",
       New(1, "").Default(kNaN).Range(3, 1),
       "default value NaN: invalid number\nparameter name must not be empty\n"
       "\"\": min 3, max 1: parameter max must be greater than min",
       {ErrInvalidNumber, ErrMissingName, ErrInvalidRange}},
      // A NaN bound is not "max <= min"; only the step check notices it.
      {"NaN range with steps",
       New(1, "N").Range(0, kNaN).Steps(2),
       "\"N\": range 0..NaN does not span 2 steps: invalid step count",
       {ErrInvalidStepCount}},
  };
  for (auto& c : cases) {
    auto built = c.builder.TryBuild();
    ASSERT_FALSE(built) << c.name;
    const Error err = built.error();
    // The same builder still yields a parameter when asked without checks.
    ASSERT_NE(c.builder.Build(), nullptr) << c.name;
    EXPECT_EQ(err.Message(), c.message) << c.name;
    // One error can carry several causes joined together, and Is must find each of them.
    for (const auto& cause : c.causes) EXPECT_TRUE(Is(err, cause)) << c.name;
  }
}

TEST(Builder, EmptyRangeStillYieldsParameterAtZero) {
  Builder b = New(1, "Gain").Range(5, 5).Default(5);
  auto built = b.TryBuild();
  ASSERT_FALSE(built);
  EXPECT_TRUE(Is(built.error(), ErrInvalidRange));
  std::shared_ptr<Parameter> p = b.Build();
  ASSERT_NE(p, nullptr);
  // The plain default 5 is normalized over a span of 0, which gives 0, the same rule as in the
  // linear mapping.
  EXPECT_EQ(p->defaultValue, 0);
  EXPECT_EQ(p->GetNormalized(), 0);
}

// A refused setting does not undo an accepted one: Steps(-3) leaves 10, Logarithmic(-1) leaves the
// curve off with factor 0, and the NaN default leaves 4. Build gives no sign of the refusals;
// TryBuild would report them.
TEST(Builder, RejectedSettingsKeepPreviousValues) {
  auto p =
      New(1, "P").Range(0, 10).Steps(10).Steps(-3).Logarithmic(-1).Default(4).Default(kNaN).Build();
  EXPECT_EQ(p->stepCount, 10);
  EXPECT_EQ(p->LogarithmicFactor(), 0);
  EXPECT_EQ(p->GetPlain(), 4);
}

// A continuous parameter prints two decimals, a stepped one a whole number. The argument is
// normalized: 0.5 on the stepped range is plain 3, and 0 on -10..0 is the minimum, -10.
TEST(Parameter, FormatValueWithoutFormatter) {
  auto cont = New(1, "C").Range(0, 1).Build();
  EXPECT_EQ(cont->FormatValue(0.333), "0.33");
  EXPECT_EQ(cont->FormatValue(0.125), "0.12");  // the exact binary value rounds half to even
  EXPECT_EQ(cont->FormatValue(1), "1.00");
  auto stepped = stepped1to5();
  EXPECT_EQ(stepped->FormatValue(0.5), "3");
  auto neg = New(2, "N").Range(-10, 0).Build();
  EXPECT_EQ(neg->FormatValue(0), "-10.00");
}

TEST(Parameter, FormatValueUsesFormatterWithPlainValue) {
  double seen = -1;
  auto p = New(1, "Hz")
               .Range(0, 100)
               .Formatter(
                   [&seen](double plain) {
                     seen = plain;
                     return std::string("custom");
                   },
                   nullptr)
               .Build();
  EXPECT_EQ(p->FormatValue(0.25), "custom");
  EXPECT_EQ(seen, 25);
  EXPECT_TRUE(p->HasFormatter());
  // A null function counts as not set, so a formatter can be given without a parser.
  EXPECT_FALSE(p->HasParser());
}

TEST(Parameter, ParseValueWithoutParser) {
  auto p = New(1, "P").Range(0, 200).Build();
  struct Case {
    const char* text;
    double normalized;
  };
  // The text is read as a plain value and then normalized, so "50" on 0..200 is 0.25. Numbers
  // outside the range do not fail but clamp, infinities included, and "NaN" parses and ends up at
  // 0.
  const Case ok[] = {{"50", 0.25}, {"+100", 0.5}, {"1e2", 0.5}, {"-5", 0},
                     {"300", 1},   {"NaN", 0},    {"inf", 1},   {"-Infinity", 0}};
  for (const auto& c : ok) {
    auto r = p->ParseValue(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
    EXPECT_EQ(*r, c.normalized) << c.text;
  }
  // Decimal or exponent notation only: what ParseFloat also reads as
  // hexadecimal or with digit separators is refused here.
  for (const char* text : {" 50", "0x10", "0X1p4", "1_000", "-0x1.8p1", "1e1_0"}) {
    auto bad = p->ParseValue(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().Message(),
              std::string("strconv.ParseFloat: parsing \"") + text + "\": invalid syntax");
    EXPECT_TRUE(Is(bad.error(), ErrSyntax)) << text;
  }
}

// The parser returns a plain value, so its 5 on the range 0..10 comes back as 0.5.
TEST(Parameter, ParseValueUsesParser) {
  const Error failure = Error::New("no such thing");
  auto p = New(1, "P")
               .Range(0, 10)
               .Formatter(nullptr,
                          [&](std::string_view text) -> Result<double> {
                            if (text == "half") return 5.0;
                            return std::unexpected(failure);
                          })
               .Build();
  auto r = p->ParseValue("half");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0.5);
  // Once a parser is set it has the last word: "5" is not tried as a number after the parser
  // refuses it, and the parser's own error reaches the caller.
  auto bad = p->ParseValue("5");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(Is(bad.error(), failure));
}

TEST(ParseFloat, AcceptsGoSyntax) {
  struct Case {
    const char* text;
    double want;
  };
  // A hexadecimal number has a binary exponent after the p: 0X1.8P1 is 1.5 x 2 = 3, and 0x1p-2 is
  // 1 / 4. Underscores may separate digits in the fraction and the exponent too, so
  // 1_23.50_0_0e+1_2 reads as 123.5e12. The extremes 5e-324 and 1.7976931348623157e308 are the
  // smallest and largest positive doubles.
  const Case cases[] = {
      {"0", 0},
      {"1.5", 1.5},
      {"+2", 2},
      {"-0.5", -0.5},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"1e+2", 100},
      {"1_000", 1000},
      {"1_23.50_0_0e+1_2", 1.235e14},
      {"0x1p-2", 0.25},
      {"0X1.8P1", 3},
      {"0x_1p0", 1},
      {"-0x10p0", -16},
      {"inf", kInf},
      {"+Inf", kInf},
      {"-INF", -kInf},
      {"Infinity", kInf},
      {"-infinity", -kInf},
      {"1e-400", 0},  // underflow rounds to zero without error
      {"5e-324", 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"00012", 12},
  };
  for (const auto& c : cases) {
    auto r = ParseFloat(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.text;
  }
  auto nan = ParseFloat("nAn");
  ASSERT_TRUE(nan);
  // NaN is not equal to itself, so an equality check would fail even on the right result.
  EXPECT_TRUE(std::isnan(*nan));
  auto negZero = ParseFloat("-1e-400");
  ASSERT_TRUE(negZero);
  // Underflow keeps the sign. Since -0.0 compares equal to 0, only the sign bit can show it.
  EXPECT_TRUE(std::signbit(*negZero));
}

TEST(ParseFloat, RejectsWithGoErrorTexts) {
  struct Case {
    const char* text;
    bool range;
  };
  // Infinity may carry a sign but NaN may not, and a hexadecimal number needs its p exponent, so
  // "0x1" is refused. An underscore must stand between two digits, and two in a row fail. The
  // range cases are well formed but too large: 1.7976931348623159e308 rounds beyond the largest
  // double, and the last exponent does not even fit into 64 bits, yet must still end as out of
  // range.
  const Case cases[] = {
      {"", false},
      {"abc", false},
      {" 1", false},
      {"1 ", false},
      {"1e", false},
      {"1e+", false},
      {".", false},
      {"+", false},
      {"+nan", false},
      {"-NaN", false},
      {"infin", false},
      {"0x1", false},
      {"0x", false},
      {"1__0", false},
      {"_1", false},
      {"1_", false},
      {"1_.5", false},
      {"1._5", false},
      {"1_e5", false},
      {"1.2.3", false},
      {"12a", false},
      {"--1", false},
      {"1e400", true},
      {"-1e400", true},
      {"0x1p5000", true},
      {"1.7976931348623159e308", true},
      {"1e100000000000000000000", true},
  };
  for (const auto& c : cases) {
    auto r = ParseFloat(c.text);
    ASSERT_FALSE(r) << c.text << " parsed as " << *r;
    std::string quoted = std::string("\"") + c.text + "\"";
    std::string want = "strconv.ParseFloat: parsing " + quoted + ": " +
                       (c.range ? "value out of range" : "invalid syntax");
    EXPECT_EQ(r.error().Message(), want);
    EXPECT_TRUE(Is(r.error(), c.range ? ErrRange : ErrSyntax)) << c.text;
  }
}

TEST(Choice, FormatsAndParsesOptions) {
  auto built = Choice(7, "Power", {{0, "Off", {}}, {1, "On", {}}}).TryBuild();
  ASSERT_OK(built);
  std::shared_ptr<Parameter> p = *built;
  // Two options are one step apart, so the step count is one less than the number of options.
  EXPECT_EQ(p->stepCount, 1);
  EXPECT_EQ(p->flags, kCanAutomate | kIsList);
  EXPECT_EQ(p->min, 0);
  EXPECT_EQ(p->max, 1);
  EXPECT_EQ(p->GetNormalized(), 0);

  auto on = p->ParseValue("on");
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, 1);
  // Letter case does not matter for an option name, but surrounding blanks do.
  auto blank = p->ParseValue(" on");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(Is(blank.error(), ErrUnknownOption));
  // The text is repeated as typed, so its leading blank makes a second space after the colon.
  EXPECT_EQ(blank.error().Message(), "unknown option:  on");

  EXPECT_EQ(p->FormatValue(1.0), "On");
  EXPECT_EQ(p->FormatValue(0), "Off");
}

TEST(Choice, AliasesAreTrimmedAndCaseFolded) {
  auto p = Choice(7, "Power", {{0, "Off", {"no"}}, {1, "On", {"ON", "yes"}}}).Build();
  struct Case {
    const char* text;
    double want;
  };
  // " on " is found through the alias "ON", which is compared after trimming and without regard to
  // case. The name "On" alone would not match it, as " off " shows below, since Off has only the
  // alias "no".
  const Case cases[] = {{" on ", 1}, {"\tYes\n", 1}, {"NO", 0}, {"OFF", 0}};
  for (const auto& c : cases) {
    auto r = p->ParseValue(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.want) << c.text;
  }
  EXPECT_FALSE(p->ParseValue(" off "));  // names are never trimmed
}

TEST(Choice, FormatterFallsBackToIndexThenUnknown) {
  // Options whose values are not their positions: an exact match wins, else
  // the plain value truncated toward zero is taken as an index.
  std::vector<ChoiceOption> options = {{0, "Zero", {}}, {2, "Two", {}}, {1.5, "OneHalf", {}}};
  // A continuous range of span 16 maps these dyadic plain values exactly, so
  // the formatter sees each plain value unchanged.
  Builder b = Choice(1, "Mode", options);
  // Steps(0) replaces the step count set by Choice. With steps, Denormalize would round 1.5 or
  // 1.75 away before the formatter could see them.
  b.Range(-8, 8).Steps(0);
  auto p = b.Build();
  struct Case {
    double plain;
    const char* text;
  };
  // 2 is an option's value and gives "Two" although position 2 holds "OneHalf". 1.75 matches no
  // value, is cut to index 1 and gives "Two"; 2.5 becomes index 2, "OneHalf". -0.5 is cut to 0 and
  // gives "Zero", whereas -1 and 3 lie outside the list.
  const Case cases[] = {{0, "Zero"},     {2, "Two"},       {1.5, "OneHalf"}, {1, "Two"},
                        {1.75, "Two"},   {2.5, "OneHalf"}, {3, "Unknown"},   {7, "Unknown"},
                        {-1, "Unknown"}, {-0.5, "Zero"}};
  for (const auto& c : cases) {
    // Makes sure the formatter really receives the listed plain value; otherwise the comparison
    // below would test another number.
    ASSERT_EQ(p->Denormalize(p->Normalize(c.plain)), c.plain);
    EXPECT_EQ(p->FormatValue(p->Normalize(c.plain)), c.text) << c.plain;
  }
}

// The range runs from the first option's value to the last one's, and the first option is the
// default. "3" becomes (3 - 2) / 2 = 0.5.
TEST(Choice, StepsAndDefaultFollowOptions) {
  auto built = Choice(4, "Stages", {{2, "2", {}}, {3, "3", {}}, {4, "4", {}}}).TryBuild();
  ASSERT_OK(built);
  std::shared_ptr<Parameter> p = *built;
  EXPECT_EQ(p->stepCount, 2);
  EXPECT_EQ(p->min, 2);
  EXPECT_EQ(p->max, 4);
  EXPECT_EQ(p->GetPlain(), 2);
  EXPECT_EQ(p->FormatValue(1), "4");
  auto r = p->ParseValue("3");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0.5);
}

// Without options TryBuild fails, but Build still returns a parameter. It formats to an empty
// string and has no parser.
TEST(Choice, NoOptions) {
  Builder b = Choice(3, "Mode", {});
  auto built = b.TryBuild();
  ASSERT_FALSE(built);
  const Error err = built.error();
  EXPECT_TRUE(Is(err, ErrNoOptions));
  std::shared_ptr<Parameter> p = b.Build();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(err.Message(), "\"Mode\": choice parameter requires at least one option");
  EXPECT_EQ(p->FormatValue(0.5), "");
  EXPECT_FALSE(p->HasParser());
}

TEST(Registry, AddLookupAndOrder) {
  Registry r;
  auto a = New(10, "A").Build();
  auto b = New(3, "B").Build();
  auto c = New(7, "C").Build();
  ASSERT_OK(r.Add({a, b, c}));
  EXPECT_EQ(r.Count(), 3);
  // Positions follow the order of adding, not the IDs, which are deliberately unsorted here: 10,
  // 3, 7. An index outside the list gives null rather than an error.
  EXPECT_EQ(r.GetByIndex(0), a);
  EXPECT_EQ(r.GetByIndex(1), b);
  EXPECT_EQ(r.GetByIndex(2), c);
  EXPECT_EQ(r.GetByIndex(3), nullptr);
  EXPECT_EQ(r.GetByIndex(-1), nullptr);
  EXPECT_EQ(r.Get(3), b);
  EXPECT_EQ(r.Get(4), nullptr);
  EXPECT_EQ(r.Find(7), c.get());
  EXPECT_EQ(r.Find(8), nullptr);
  std::shared_ptr<Parameter> found = r.Get(10);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, a);
  EXPECT_EQ(r.Get(11), nullptr);

  b->SetNormalized(0.4);
  // The registry shares the parameter object, so a value set after Add is visible through it. The
  // optional tells an unknown ID apart from a value of 0.
  std::optional<double> v = r.GetNormalized(3);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 0.4);
  EXPECT_FALSE(r.GetNormalized(99).has_value());

  auto all = r.All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(all[2], c);
  all.clear();  // the caller's own list
  EXPECT_EQ(r.Count(), 3);
}

TEST(Registry, DuplicateIDStopsAndKeepsEarlierOnes) {
  Registry r;
  auto first = New(7, "First").Build();
  ASSERT_OK(r.Add({first}));
  auto other = New(8, "Other").Build();
  auto dup = New(7, "Second").Build();
  auto after = New(9, "After").Build();
  // Add works through the list in order and stops at the first duplicate without taking back what
  // it has added: 8 stays registered, 7 still means the first parameter, and 9 is not reached.
  Error err = r.Add({other, dup, after});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "parameter ID already registered: 7");
  EXPECT_TRUE(Is(err, ErrDuplicateID));
  EXPECT_EQ(r.Get(7), first);
  EXPECT_EQ(r.Get(8), other);
  EXPECT_EQ(r.Get(9), nullptr);
  EXPECT_EQ(r.Count(), 2);
}

TEST(Smoother, SetNormalizedDrivesAttachedSmoother) {
  auto p = New(1, "Hz").Range(0, 100).Build();
  auto s = std::make_shared<Smoother>(kLinearSmoothing, 0.01, 0);
  p->AttachSmoother(s);
  EXPECT_EQ(p->GetSmoother(), s.get());
  p->SetNormalized(0.3);
  // The smoother works in plain units, so 0.3 on the range 0..100 sets its target to 30.
  EXPECT_DOUBLE_EQ(s->Target(), 30);
  EXPECT_TRUE(s->IsSmoothing());
  // A value the parameter ignores must not reach the smoother either.
  p->SetNormalized(kNaN);
  EXPECT_DOUBLE_EQ(s->Target(), 30);
  // Attaching null detaches the smoother, after which it keeps its last target.
  p->AttachSmoother(nullptr);
  p->SetNormalized(0.9);
  EXPECT_DOUBLE_EQ(s->Target(), 30);
}

// A new target is compared with the last accepted one: 11 is refused, so 12 is measured from 10,
// and its distance of 2 is just enough. Infinity is ignored whatever the threshold.
TEST(Smoother, ThresholdIgnoresSmallChanges) {
  Smoother s(kExponentialSmoothing, 0.5, 2);
  s.SetTarget(10);
  EXPECT_EQ(s.Target(), 10);
  s.SetTarget(11);  // 2 > |11 - 10|
  EXPECT_EQ(s.Target(), 10);
  s.SetTarget(12);  // not below the threshold
  EXPECT_EQ(s.Target(), 12);
  s.SetTarget(kInf);
  EXPECT_EQ(s.Target(), 12);
  // Reset moves the current value and the target together, which leaves nothing to smooth.
  s.Reset(3);
  EXPECT_EQ(s.Target(), 3);
  EXPECT_EQ(s.Current(), 3);
  EXPECT_FALSE(s.IsSmoothing());
  EXPECT_EQ(s.Type(), kExponentialSmoothing);
  EXPECT_EQ(s.Rate(), 0.5);
  EXPECT_EQ(s.Threshold(), 2);
}

TEST(Parameter, ConcurrentReadersSeeWholeValues) {
  auto p = New(1, "P").Build();
  const double a = 0.1, b = 0.7;  // bit patterns differ in both halves
  // Because both 32-bit halves differ, a value mixed from two writes would equal neither a nor b
  // and would be counted.
  ASSERT_NE(std::bit_cast<uint64_t>(a) >> 32, std::bit_cast<uint64_t>(b) >> 32);
  ASSERT_NE(std::bit_cast<uint64_t>(a) & 0xffffffffu, std::bit_cast<uint64_t>(b) & 0xffffffffu);
  // Must come before the writer starts; otherwise the reader could see the initial 0 and count it
  // as bad.
  p->SetNormalized(a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200000; ++i) p->SetNormalized(i % 2 ? a : b);
    stop = true;
  });
  int bad = 0;
  // Reads as long as the writer runs. Only this thread touches the counter, so it needs no atomic.
  while (!stop) {
    double v = p->GetNormalized();
    if (v != a && v != b) ++bad;
  }
  // The writer uses p and stop by reference, so it must have ended before they go out of scope.
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace velkin::param
