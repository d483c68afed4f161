/*
 * Turns lines in subpixel coordinates into cells, the pixels they touch, holding the signed height
 * the edges cross there (Cover) and twice the area beside them (Area). Line splits an edge into
 * rows, renderHline splits a row's part into cells, and both gather into currCell_, which
 * setCurrCell stores when the position changes. SortCells then orders the stored cells by row and
 * X, after which ScanlineCells can hand out a row. Reset starts the next shape.
 */
#include "agg/rasterizer/cells.h"

#include <algorithm>
#include <utility>

#include "agg/array/vertex_sequence.h"

namespace agg::rasterizer {
namespace {

constexpr int64_t kEmptyCoord = 2147483647;
constexpr int64_t kEmptyMax = -2147483648LL;
// Beyond this horizontal extent a line is halved, so that the products of the
// line algorithm stay well inside 64 bits.
constexpr int64_t kDxLimit = int64_t(16384) << AAShift;

// Quotient rounded towards minus infinity (d > 0).
inline int64_t floorDiv(int64_t p, int64_t d) {
  // Division truncates towards zero, so a negative remainder means one too many: -7 / 2 gives -3
  // and is lowered to -4, which leaves the remainder 1, in 0..d-1.
  int64_t q = p / d;
  if ((p % d) < 0) --q;
  return q;
}

inline int64_t clampCoord(int64_t v) {
  return std::clamp(v, -CoordLimit, CoordLimit);
}

// Sorts cell references by X: quicksort with an explicit stack, insertion sort
// for short ranges. Cells of equal X may end in any order; the sweep sums them.
void sortCellsByX(const CellAA** start, uint32_t num) {
  const CellAA** stack[160];  // 80 ranges; the smaller-part-first order needs at most 32
  const CellAA*** top = stack;
  const CellAA** base = start;
  const CellAA** limit = start + num;

  for (;;) {
    const ptrdiff_t len = limit - base;
    if (len > array::QuickSortThreshold) {
      const CellAA** pivot = base + len / 2;
      std::swap(*base, *pivot);
      const CellAA** i = base + 1;
      const CellAA** j = limit - 1;
      // Order i, base, j so that the pivot (now at base) is their median.
      if ((*j)->X < (*i)->X) std::swap(*i, *j);
      if ((*base)->X < (*i)->X) std::swap(*base, *i);
      if ((*j)->X < (*base)->X) std::swap(*base, *j);
      const int64_t x = (*base)->X;
      // The ends stop both scans without bounds checks: the cell at base + 1 is not above x and
      // the one at limit - 1 is not below it.
      for (;;) {
        do ++i;
        while ((*i)->X < x);
        do --j;
        while (x < (*j)->X);
        if (i > j) break;
        std::swap(*i, *j);
      }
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
        for (const CellAA** j = i; j > base && (*j)->X < (*(j - 1))->X; --j) {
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

void RasterizerCellsAASimple::resetCurrCell() {
  currCell_ = CellAA{kEmptyCoord, kEmptyCoord, 0, 0};
  styleCell_ = currCell_;
}

// Keeps the allocated blocks in cells_; with currBlock_ back at 0 the next shape fills them again
// from the first.
void RasterizerCellsAASimple::Reset() {
  numCells_ = 0;
  currBlock_ = 0;
  currCellPtr_ = nullptr;
  resetCurrCell();
  sorted_ = false;
  minX_ = minY_ = kEmptyCoord;
  maxX_ = maxY_ = kEmptyMax;
}

void RasterizerCellsAASimple::allocateBlock() {
  if (currBlock_ >= numBlocks_) {
    if (numBlocks_ >= maxBlocks_) {
      maxBlocks_ += CellBlockPool;
      cells_.reserve(maxBlocks_);
    }
    cells_.push_back(std::make_unique_for_overwrite<CellAA[]>(CellBlockSize));
    ++numBlocks_;
  }
  currCellPtr_ = cells_[currBlock_++].get();
}

void RasterizerCellsAASimple::addCurrCell() {
  // A cell with no cover and no area changes nothing in the sum of its row, so it takes no room.
  if (currCell_.Cover == 0 && currCell_.Area == 0) return;
  // At a multiple of the block size the current block is full, or none has been taken yet. When
  // the limit refuses a block, numCells_ stays here, so the shape's later cells are dropped too.
  if ((numCells_ & CellBlockMask) == 0) {
    // The limit counts the blocks of this shape, not those kept from earlier
    // ones, so a huge shape cannot starve the shapes drawn after it.
    if (currBlock_ >= cellBlockLimit_) return;
    allocateBlock();
  }
  *currCellPtr_++ = currCell_;
  ++numCells_;
  minX_ = std::min(minX_, currCell_.X);
  maxX_ = std::max(maxX_, currCell_.X);
  minY_ = std::min(minY_, currCell_.Y);
  maxY_ = std::max(maxY_, currCell_.Y);
}

void RasterizerCellsAASimple::setCurrCell(int64_t x, int64_t y) {
  if (currCell_.X != x || currCell_.Y != y) {
    addCurrCell();
    currCell_ = CellAA{x, y, 0, 0};
  }
}

// x1 and x2 are full subpixel coordinates, y1 and y2 only the heights within row ey. The current
// cell must already be the one holding x1.
void RasterizerCellsAASimple::renderHline(int64_t ey, int64_t x1, int64_t y1, int64_t x2,
                                          int64_t y2) {
  int64_t ex1 = x1 >> AAShift;
  const int64_t ex2 = x2 >> AAShift;
  const int64_t fx1 = x1 & AAMask;
  const int64_t fx2 = x2 & AAMask;

  if (y1 == y2) {
    setCurrCell(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    const int64_t delta = y2 - y1;
    currCell_.Cover += delta;
    // Twice the area: from fx1 = 10 to fx2 = 30 over a height of 4 the mean is 20, and Area grows
    // by 40 * 4 = 160.
    currCell_.Area += (fx1 + fx2) * delta;
    return;
  }

  const int64_t dy = y2 - y1;
  int64_t dx = x2 - x1;
  // The height is dealt out over the cells without drift. With fx1 = 0, dx = 3 * AAScale and dy =
  // 10 the cells take 3, 3 and 4, and the last one, entered at its border, takes 0.
  int64_t p = (AAScale - fx1) * dy;
  int64_t first = AAScale;
  int64_t incr = 1;
  if (dx < 0) {
    p = fx1 * dy;
    first = 0;
    incr = -1;
    dx = -dx;
  }

  int64_t delta = floorDiv(p, dx);
  int64_t mod = p - delta * dx;
  currCell_.Cover += delta;
  currCell_.Area += (fx1 + first) * delta;
  ex1 += incr;
  setCurrCell(ex1, ey);
  y1 += delta;

  if (ex1 != ex2) {
    const int64_t q = AAScale * dy;
    const int64_t lift = floorDiv(q, dx);
    const int64_t rem = q - lift * dx;
    // mod is kept below zero by dx, so its sign tells when the collected remainders make up one
    // more unit of height.
    mod -= dx;
    while (ex1 != ex2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        ++delta;
      }
      currCell_.Cover += delta;
      currCell_.Area += AAScale * delta;
      y1 += delta;
      ex1 += incr;
      setCurrCell(ex1, ey);
    }
  }
  // The last cell takes what is left, so the heights add up to exactly dy. It is entered at the
  // border AAScale - first.
  delta = y2 - y1;
  currCell_.Cover += delta;
  currCell_.Area += (fx2 + AAScale - first) * delta;
}

void RasterizerCellsAASimple::Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  x1 = clampCoord(x1);
  y1 = clampCoord(y1);
  x2 = clampCoord(x2);
  y2 = clampCoord(y2);

  int64_t dx = x2 - x1;
  if (dx >= kDxLimit || dx <= -kDxLimit) {
    // Both halves share the midpoint, so the outline stays connected; halving repeats until the
    // extent is below the limit.
    const int64_t cx = (x1 + x2) >> 1;
    const int64_t cy = (y1 + y2) >> 1;
    Line(x1, y1, cx, cy);
    Line(cx, cy, x2, y2);
    return;
  }

  int64_t dy = y2 - y1;
  const int64_t ex1 = x1 >> AAShift;
  const int64_t ex2 = x2 >> AAShift;
  int64_t ey1 = y1 >> AAShift;
  const int64_t ey2 = y2 >> AAShift;
  const int64_t fy1 = y1 & AAMask;
  const int64_t fy2 = y2 & AAMask;

  // The bounds also take in cells that are later dropped as empty, so a row between minY_ and
  // maxY_ may have no cells.
  minX_ = std::min({minX_, ex1, ex2});
  maxX_ = std::max({maxX_, ex1, ex2});
  minY_ = std::min({minY_, ey1, ey2});
  maxY_ = std::max({maxY_, ey1, ey2});

  setCurrCell(ex1, ey1);

  if (ey1 == ey2) {
    renderHline(ey1, x1, fy1, x2, fy2);
    return;
  }

  int64_t incr = 1;
  int64_t first = AAScale;
  if (dy < 0) {
    first = 0;
    incr = -1;
    dy = -dy;
  }

  if (dx == 0) {
    // Vertical: one cell per row, all in the same column.
    const int64_t ex = ex1;
    const int64_t twoFx = (x1 & AAMask) << 1;
    int64_t delta = first - fy1;
    currCell_.Cover += delta;
    currCell_.Area += twoFx * delta;
    ey1 += incr;
    setCurrCell(ex, ey1);
    delta = first + first - AAScale;
    const int64_t area = twoFx * delta;
    while (ey1 != ey2) {
      // Plain assignment will do because setCurrCell has just opened an empty cell in this new
      // row.
      currCell_.Cover = delta;
      currCell_.Area = area;
      ey1 += incr;
      setCurrCell(ex, ey1);
    }
    delta = fy2 - AAScale + first;
    currCell_.Cover += delta;
    currCell_.Area += twoFx * delta;
    return;
  }

  // Several rows: walk them with an exact incremental x (lift, rem, mod).
  int64_t p = (AAScale - fy1) * dx;
  if (incr < 0) p = fy1 * dx;
  int64_t delta = floorDiv(p, dy);
  int64_t mod = p - delta * dy;
  int64_t xFrom = x1 + delta;
  renderHline(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  setCurrCell(xFrom >> AAShift, ey1);

  if (ey1 != ey2) {
    const int64_t q = AAScale * dx;
    const int64_t lift = floorDiv(q, dy);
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
      renderHline(ey1, xFrom, AAScale - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      setCurrCell(xFrom >> AAShift, ey1);
    }
  }
  renderHline(ey1, xFrom, AAScale - first, x2, fy2);
}

void RasterizerCellsAASimple::SortCells() {
  if (sorted_) return;
  // The last cell is still only in currCell_; without this store it would be missing from the
  // sweep.
  addCurrCell();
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
      const uint32_t n = std::min(left, CellBlockSize);
      for (uint32_t i = 0; i < n; ++i) fn(block[i]);
      left -= n;
    }
  };

  forEachCell([&](const CellAA& c) { ++countsScratch_[size_t(c.Y - minY_)]; });

  uint32_t start = 0;
  // Running sums turn counts into starts: rows with 2, 0 and 3 cells start at 0, 2 and 2.
  // writeScratch_ moves on while the cells are placed, sortedY_ keeps the starts.
  for (size_t r = 0; r < rows; ++r) {
    sortedY_[r] = SortedY{start, countsScratch_[r]};
    writeScratch_[r] = start;
    start += countsScratch_[r];
  }

  forEachCell([&](const CellAA& c) { sortedCells_[writeScratch_[size_t(c.Y - minY_)]++] = &c; });

  for (const SortedY& row : sortedY_) {
    if (row.Num > 1) sortCellsByX(sortedCells_.data() + row.Start, row.Num);
  }
  sorted_ = true;
}

// Valid only after SortCells on a shape with cells, for y from minY_ to maxY_.
std::span<const CellAA* const> RasterizerCellsAASimple::ScanlineCells(int64_t y) const {
  const SortedY& row = sortedY_[size_t(y - minY_)];
  return {sortedCells_.data() + row.Start, row.Num};
}

}  // namespace agg::rasterizer
