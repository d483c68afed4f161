/*
 * Turns polygon edges into cells, one pixel each, holding the signed height an edge crosses there
 * (cover) and a matching area term, then indexes them by row and X. Line cuts an edge into rows
 * and RenderHline cuts each row's piece into columns, both adding to currCell_, which SetCurrCell
 * stores when the edge moves to another pixel. SortCells flushes the last cell and builds the
 * index, so it must run after the last Line and before ScanlineCells. Reset starts a new shape but
 * keeps the allocated blocks.
 */
#include "gfx/rasterizer/cells.h"

#include <algorithm>
#include <utility>

#include "gfx/array/vertex_sequence.h"

namespace gfx::rasterizer {
namespace {

constexpr int64_t kEmptyCoord = 2147483647;
constexpr int64_t kEmptyMax = -2147483648LL;
// Beyond this horizontal extent a line is halved, so that the products of the
// line algorithm stay well inside 64 bits.
constexpr int64_t kDxLimit = int64_t(16384) << kAaShift;

// Quotient rounded towards minus infinity (d > 0).
inline int64_t FloorDiv(int64_t p, int64_t d) {
  // C++ division truncates towards zero: -7 / 4 is -1 with remainder -3, corrected here to -2. The
  // remainder the callers derive is then 1, within 0 .. d-1 as their carry logic needs.
  int64_t q = p / d;
  if ((p % d) < 0) --q;
  return q;
}

inline int64_t ClampCoord(int64_t v) {
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// Sorts cell references by X: quicksort with an explicit stack, insertion sort
// for short ranges. Cells of equal X may end in any order; the sweep sums them.
void SortCellsByX(const CellAA** start, uint32_t num) {
  const CellAA** stack[160];  // 80 ranges; the smaller-part-first order needs at most 32
  const CellAA*** top = stack;
  const CellAA** base = start;
  const CellAA** limit = start + num;

  for (;;) {
    const ptrdiff_t len = limit - base;
    if (len > array::kQuickSortThreshold) {
      const CellAA** pivot = base + len / 2;
      std::swap(*base, *pivot);
      const CellAA** i = base + 1;
      const CellAA** j = limit - 1;
      // Order i, base, j so that the pivot (now at base) is their median.
      if ((*j)->x < (*i)->x) std::swap(*i, *j);
      if ((*base)->x < (*i)->x) std::swap(*base, *i);
      if ((*j)->x < (*base)->x) std::swap(*base, *j);
      const int64_t x = (*base)->x;
      // The median step left an element <= pivot at base + 1 and one >= pivot at limit - 1, so
      // both scans stop without a bounds check. Equal elements stop them too, which keeps the
      // parts balanced when many cells share an X.
      for (;;) {
        do ++i;
        while ((*i)->x < x);
        do --j;
        while (x < (*j)->x);
        if (i > j) break;
        std::swap(*i, *j);
      }
      // j now rests on the last element not above the pivot, so the swap puts the pivot in its
      // final place and neither part includes it.
      std::swap(*base, *j);
      // Push the larger part, go on with the smaller one.
      if (j - base > limit - i) {
        top[0] = base;
        top[1] = j;
        base = i;
      } else {
        top[0] = i;
        top[1] = limit;
        limit = j;
      }
      top += 2;
    } else {
      for (const CellAA** i = base + 1; i < limit; ++i) {
        for (const CellAA** j = i; j > base && (*j)->x < (*(j - 1))->x; --j) {
          std::swap(*j, *(j - 1));
        }
      }
      if (top > stack) {
        top -= 2;
        base = top[0];
        limit = top[1];
      } else {
        break;
      }
    }
  }
}

}  // namespace

RasterizerCellsAASimple::RasterizerCellsAASimple(uint32_t cellBlockLimit)
    : cellBlockLimit_(cellBlockLimit) {
  Reset();
}

void RasterizerCellsAASimple::ResetCurrCell() {
  currCell_ = CellAA{kEmptyCoord, kEmptyCoord, 0, 0};
}

void RasterizerCellsAASimple::Reset() {
  numCells_ = 0;
  currBlock_ = 0;
  currCellPtr_ = nullptr;
  ResetCurrCell();
  sorted_ = false;
  minX_ = minY_ = kEmptyCoord;
  maxX_ = maxY_ = kEmptyMax;
}

void RasterizerCellsAASimple::AllocateBlock() {
  // Blocks kept from earlier shapes are used up before a new one is allocated. Each is a separate
  // array, so cell addresses stay valid while cells_ grows.
  if (currBlock_ >= numBlocks_) {
    if (numBlocks_ >= maxBlocks_) {
      maxBlocks_ += kCellBlockPool;
      cells_.reserve(maxBlocks_);
    }
    cells_.push_back(std::make_unique_for_overwrite<CellAA[]>(kCellBlockSize));
    ++numBlocks_;
  }
  currCellPtr_ = cells_[currBlock_++].get();
}

void RasterizerCellsAASimple::AddCurrCell() {
  // Such a cell would add nothing to the sweep's sums.
  if (currCell_.cover == 0 && currCell_.area == 0) return;
  // True when there is no block yet or the current one is full. Once the limit is hit, numCells_
  // stays on this boundary, so later cells of the shape are dropped as well.
  if ((numCells_ & kCellBlockMask) == 0) {
    // The limit counts the blocks of this shape, not those kept from earlier
    // ones, so a huge shape cannot starve the shapes drawn after it.
    if (currBlock_ >= cellBlockLimit_) return;
    AllocateBlock();
  }
  *currCellPtr_++ = currCell_;
  ++numCells_;
  minX_ = std::min(minX_, currCell_.x);
  maxX_ = std::max(maxX_, currCell_.x);
  minY_ = std::min(minY_, currCell_.y);
  maxY_ = std::max(maxY_, currCell_.y);
}

void RasterizerCellsAASimple::SetCurrCell(int64_t x, int64_t y) {
  // An edge that returns to a pixel later opens a second cell for it, which is why one position
  // can occur several times.
  if (currCell_.x != x || currCell_.y != y) {
    AddCurrCell();
    currCell_ = CellAA{x, y, 0, 0};
  }
}

void RasterizerCellsAASimple::RenderHline(int64_t ey, int64_t x1, int64_t y1, int64_t x2,
                                          int64_t y2) {
  // The shift rounds down and the mask is never negative, so an x just left of 0 falls in cell -1.
  // y1 and y2 are offsets within row ey, while x1 and x2 are full coordinates.
  int64_t ex1 = x1 >> kAaShift;
  const int64_t ex2 = x2 >> kAaShift;
  const int64_t fx1 = x1 & kAaMask;
  const int64_t fx2 = x2 & kAaMask;

  // No height is crossed, but the current cell must still move to where the next edge begins.
  if (y1 == y2) {
    SetCurrCell(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    const int64_t delta = y2 - y1;
    currCell_.cover += delta;
    // The sum of both fractions is twice the mean x, so area is doubled: fractions 64 and 128 over
    // a height of 10 add 1920.
    currCell_.area += (fx1 + fx2) * delta;
    return;
  }

  const int64_t dy = y2 - y1;
  int64_t dx = x2 - x1;
  // p / dx is the height gained up to the first column border. Going left, that border is fx1 away
  // and the exit side is 0; dx is made positive for FloorDiv.
  int64_t p = (kAaScale - fx1) * dy;
  int64_t first = kAaScale;
  int64_t incr = 1;
  if (dx < 0) {
    p = fx1 * dy;
    first = 0;
    incr = -1;
    dx = -dx;
  }

  int64_t delta = FloorDiv(p, dx);
  int64_t mod = p - delta * dx;
  currCell_.cover += delta;
  currCell_.area += (fx1 + first) * delta;
  ex1 += incr;
  SetCurrCell(ex1, ey);
  y1 += delta;

  if (ex1 != ex2) {
    const int64_t q = kAaScale * dy;
    const int64_t lift = FloorDiv(q, dx);
    const int64_t rem = q - lift * dx;
    // Starting mod one dx lower turns the carry test into a sign test. In small numbers, q = 10
    // and dx = 4 give lift 2 and rem 2, so from mod -4 the steps are 2, 3, 2, 3.
    mod -= dx;
    while (ex1 != ex2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        ++delta;
      }
      currCell_.cover += delta;
      currCell_.area += kAaScale * delta;
      y1 += delta;
      ex1 += incr;
      SetCurrCell(ex1, ey);
    }
  }
  // The last column takes whatever height is left, so the covers add up to exactly the height of
  // the piece. It is entered on the side opposite to first.
  delta = y2 - y1;
  currCell_.cover += delta;
  currCell_.area += (fx2 + kAaScale - first) * delta;
}

void RasterizerCellsAASimple::Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);

  int64_t dx = x2 - x1;
  if (dx >= kDxLimit || dx <= -kDxLimit) {
    // Both halves use the same rounded midpoint, so no gap opens and their heights still sum to y2
    // - y1.
    const int64_t cx = (x1 + x2) >> 1;
    const int64_t cy = (y1 + y2) >> 1;
    Line(x1, y1, cx, cy);
    Line(cx, cy, x2, y2);
    return;
  }

  int64_t dy = y2 - y1;
  const int64_t ex1 = x1 >> kAaShift;
  const int64_t ex2 = x2 >> kAaShift;
  int64_t ey1 = y1 >> kAaShift;
  const int64_t ey2 = y2 >> kAaShift;
  const int64_t fy1 = y1 & kAaMask;
  const int64_t fy2 = y2 & kAaMask;

  // The bounds include pixels that end up with no stored cell, so some rows may later turn out
  // empty.
  minX_ = std::min({minX_, ex1, ex2});
  maxX_ = std::max({maxX_, ex1, ex2});
  minY_ = std::min({minY_, ey1, ey2});
  maxY_ = std::max({maxY_, ey1, ey2});

  SetCurrCell(ex1, ey1);

  if (ey1 == ey2) {
    RenderHline(ey1, x1, fy1, x2, fy2);
    return;
  }

  int64_t incr = 1;
  // first is the offset at which the edge leaves a row: kAaScale for rising y, 0 for falling. It
  // enters the next row at kAaScale - first.
  int64_t first = kAaScale;
  if (dy < 0) {
    first = 0;
    incr = -1;
    dy = -dy;
  }

  if (dx == 0) {
    // Vertical: one cell per row, all in the same column.
    const int64_t ex = ex1;
    const int64_t twoFx = (x1 & kAaMask) << 1;
    int64_t delta = first - fy1;
    currCell_.cover += delta;
    currCell_.area += twoFx * delta;
    ey1 += incr;
    SetCurrCell(ex, ey1);
    // A full row: +kAaScale for rising y, -kAaScale for falling.
    delta = first + first - kAaScale;
    const int64_t area = twoFx * delta;
    while (ey1 != ey2) {
      currCell_.cover = delta;
      currCell_.area = area;
      ey1 += incr;
      SetCurrCell(ex, ey1);
    }
    delta = fy2 - kAaScale + first;
    currCell_.cover += delta;
    currCell_.area += twoFx * delta;
    return;
  }

  // Several rows: walk them with an exact incremental x (lift, rem, mod).
  int64_t p = (kAaScale - fy1) * dx;
  // The same scheme as in RenderHline with the axes swapped: p / dy is the x travelled up to the
  // first row border.
  if (incr < 0) p = fy1 * dx;
  int64_t delta = FloorDiv(p, dy);
  int64_t mod = p - delta * dy;
  int64_t xFrom = x1 + delta;
  RenderHline(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  SetCurrCell(xFrom >> kAaShift, ey1);

  if (ey1 != ey2) {
    const int64_t q = kAaScale * dx;
    const int64_t lift = FloorDiv(q, dy);
    const int64_t rem = q - lift * dy;
    mod -= dy;
    while (ey1 != ey2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dy;
        ++delta;
      }
      const int64_t xTo = xFrom + delta;
      RenderHline(ey1, xFrom, kAaScale - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      SetCurrCell(xFrom >> kAaShift, ey1);
    }
  }
  // Ends on the given x2 rather than a stepped value, so the edge meets the next one exactly.
  RenderHline(ey1, xFrom, kAaScale - first, x2, fy2);
}

void RasterizerCellsAASimple::SortCells() {
  if (sorted_) return;
  AddCurrCell();
  // Clearing the flushed cell keeps it from being stored twice.
  currCell_ = CellAA{kEmptyCoord, kEmptyCoord, 0, 0};

  if (numCells_ == 0) {
    sortedCells_.clear();
    sortedY_.clear();
    return;
  }

  const size_t rows = size_t(maxY_ - minY_ + 1);
  sortedCells_.resize(numCells_);
  sortedY_.assign(rows, SortedY{0, 0});
  countsScratch_.assign(rows, 0);
  writeScratch_.resize(rows);

  auto forEachCell = [&](auto&& fn) {
    uint32_t left = numCells_;
    for (uint32_t b = 0; left > 0; ++b) {
      const CellAA* block = cells_[b].get();
      const uint32_t n = std::min(left, kCellBlockSize);
      for (uint32_t i = 0; i < n; ++i) fn(block[i]);
      left -= n;
    }
  };

  forEachCell([&](const CellAA& c) { ++countsScratch_[size_t(c.y - minY_)]; });

  uint32_t start = 0;
  for (size_t r = 0; r < rows; ++r) {
    // Running totals give each row its slice: counts 2, 0, 3 start at 0, 2, 2. writeScratch_ holds
    // a copy that advances as the row's cells are placed.
    sortedY_[r] = SortedY{start, countsScratch_[r]};
    writeScratch_[r] = start;
    start += countsScratch_[r];
  }

  forEachCell([&](const CellAA& c) { sortedCells_[writeScratch_[size_t(c.y - minY_)]++] = &c; });

  for (const SortedY& row : sortedY_) {
    if (row.num > 1) SortCellsByX(sortedCells_.data() + row.start, row.num);
  }
  sorted_ = true;
}

std::span<const CellAA* const> RasterizerCellsAASimple::ScanlineCells(int64_t y) const {
  // y must lie in minY_ .. maxY_ and SortCells must have found at least one cell, since nothing is
  // checked here. A row without cells gives an empty span.
  const SortedY& row = sortedY_[size_t(y - minY_)];
  return {sortedCells_.data() + row.start, row.num};
}

}  // namespace gfx::rasterizer
