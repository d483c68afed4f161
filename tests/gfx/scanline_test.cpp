/*
 * Feeds cells and spans to a ScanlineU8 by hand and checks how they merge, clip and keep their
 * columns, then checks how the solid renderer turns spans into calls on its base. Reset sets the
 * column range before anything is added, ResetSpans starts another row within that range, and
 * Finalize gives the row its y.
 */
#include "gfx/scanline/scanline_u8.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/renderer/renderer_scanline.h"

namespace gfx::scanline {
namespace {

// Holds coverage by value, so expected spans can be written as literals and compared with ==.
struct SpanRun {
  int x;
  int len;
  std::vector<int> covers;
  friend bool operator==(const SpanRun&, const SpanRun&) = default;
};

std::vector<SpanRun> Runs(const ScanlineU8& sl) {
  std::vector<SpanRun> out;
  for (const Span& s : sl.Spans()) {
    SpanRun r{s.x, s.len, {}};
    for (int i = 0; i < s.len; ++i) r.covers.push_back(s.covers[i]);
    out.push_back(r);
  }
  return out;
}

TEST(ScanlineU8, AdjacentCellsMergeIntoOneSpan) {
  ScanlineU8 sl;
  sl.Reset(0, 20);
  sl.AddCell(5, 10);
  sl.AddCell(6, 20);
  sl.AddCell(7, 30);
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{5, 3, {10, 20, 30}}}));

  sl.ResetSpans();
  // Column 6 is left out, so the cells at 5 and 7 must stay separate spans.
  sl.AddCell(5, 10);
  sl.AddCell(7, 30);
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{5, 1, {10}}, {7, 1, {30}}}));
}

TEST(ScanlineU8, CellsAndSpansMergeWhenTheyTouch) {
  ScanlineU8 sl;
  sl.Reset(0, 20);
  sl.AddCell(2, 40);
  // Fills columns 3 to 6, touching the cells at 2 and 7, so all six columns form one span. Column
  // 8 stays empty and keeps the next span apart.
  sl.AddSpan(3, 4, 255);
  sl.AddCell(7, 90);
  sl.AddSpan(9, 2, 7);
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{2, 6, {40, 255, 255, 255, 255, 90}}, {9, 2, {7, 7}}}));
}

TEST(ScanlineU8, SpansAreClippedToTheCoverageArray) {
  struct Case {
    const char* name;
    int x;
    int len;
    std::vector<SpanRun> want;
  };
  // Reset(10, 20): columns 10 .. 21 fit (maxX + 1 is the spare column).
  const Case cases[] = {
      {"cut at minX", 7, 5, {{10, 2, {9, 9}}}},
      {"entirely left", 2, 8, {}},
      {"ends exactly at minX", 5, 5, {}},
      {"cut on the right", 19, 10, {{19, 3, {9, 9, 9}}}},
      {"entirely right", 22, 3, {}},
      {"zero length", 12, 0, {}},
  };
  for (const Case& c : cases) {
    ScanlineU8 sl;
    // A fresh scanline per case keeps earlier spans from merging into the result.
    sl.Reset(10, 20);
    sl.AddSpan(c.x, c.len, 9);
    EXPECT_EQ(Runs(sl), c.want) << c.name;
  }
}

TEST(ScanlineU8, CellsBeyondTheSpareColumnAreIgnored) {
  ScanlineU8 sl;
  sl.Reset(10, 20);
  sl.AddCell(21, 50);  // maxX + 1 still fits
  sl.AddCell(22, 60);  // beyond
  sl.AddCell(9, 70);   // left of minX
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{21, 1, {50}}}));
}

TEST(ScanlineU8, ResetSpansNeverMergesWithThePreviousRow) {
  ScanlineU8 sl;
  sl.Reset(0, 10);
  sl.AddCell(3, 1);
  sl.Finalize(4);
  EXPECT_EQ(sl.Y(), 4);
  sl.ResetSpans();
  // Column 4 directly follows the previous row's column 3, so a remembered last column would
  // wrongly extend that span.
  sl.AddCell(4, 2);
  EXPECT_EQ(sl.NumSpans(), 1u);
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{4, 1, {2}}}));
}

TEST(ScanlineU8, AddCellsCopiesValuesAndSkipsTheCutOnes) {
  ScanlineU8 sl;
  sl.Reset(10, 20);
  const uint8_t covers[] = {1, 2, 3, 4, 5};
  // Columns 8 and 9 are cut, so the source must advance by two and column 10 receives 3.
  sl.AddCells(8, 5, covers);
  EXPECT_EQ(Runs(sl), (std::vector<SpanRun>{{10, 3, {3, 4, 5}}}));
}

TEST(ScanlineU8, ColumnsBeyond32767KeepTheirPlace) {
  ScanlineU8 sl;
  sl.Reset(65530, 65550);
  // 65540 does not fit in 16 bits; truncated, it would become column 4.
  sl.AddSpan(65540, 3, 200);
  ASSERT_EQ(sl.NumSpans(), 1u);
  EXPECT_EQ(sl.Spans()[0].x, 65540);
}

TEST(ScanlineU8, GrowsForWiderShapesAndKeepsWorking) {
  ScanlineU8 sl;
  sl.Reset(0, 3);
  sl.Reset(-100, 5000);
  // Steps of 2 prevent merging: -100 to 5000 gives 5100 / 2 + 1 = 2551 spans.
  for (int x = -100; x <= 5001; x += 2) sl.AddCell(x, 1);
  EXPECT_EQ(sl.NumSpans(), 2551u);
  EXPECT_EQ(sl.Spans().back().x, 5000);
}

// A base renderer that records what the solid renderer asks of it.
struct RecordingBase {
  // lenOrX2 is a length when hspan is true and the inclusive last column otherwise.
  struct Call {
    bool hspan;
    int x, y, lenOrX2;
    std::vector<int> covers;
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::vector<Call> calls;
  void BlendSolidHspan(int x, int y, int len, const color::RGBA8&, const uint8_t* covers) {
    // Copies len values, so len must not be negative here.
    calls.push_back({true, x, y, len, std::vector<int>(covers, covers + len)});
  }
  void BlendHline(int x1, int y, int x2, const color::RGBA8&, unsigned cover) {
    calls.push_back({false, x1, y, x2, {int(cover)}});
  }
};

// A scanline with a run-length span, which ScanlineU8 never produces.
struct FakeScanline {
  std::vector<Span> spans;
  int y = 0;
  int Y() const { return y; }
  std::span<const Span> Spans() const { return spans; }
};

TEST(RendererScanlineAASolid, SpansBecomeHspansAndRunLengthsHlines) {
  static const uint8_t covers[] = {10, 20, 30};
  // A negative length means one coverage value for the whole run: -5 at column 10 covers columns
  // 10 to 14 with covers[2] = 30.
  FakeScanline sl{{Span{4, 3, covers}, Span{10, -5, covers + 2}}, 7};
  RecordingBase base;
  renderer::RendererScanlineAASolid<RecordingBase> ren(&base);
  ren.Render(sl);
  const std::vector<RecordingBase::Call> want = {{true, 4, 7, 3, {10, 20, 30}},
                                                 {false, 10, 7, 14, {30}}};
  EXPECT_EQ(base.calls, want);
}

}  // namespace
}  // namespace gfx::scanline
