// The cell store of the anti-aliased rasterizer.
//
// Every edge is cut into cells, one per pixel it touches, each accumulating a
// signed cover (the edge's height inside the pixel, in 1/256) and a signed
// area (twice the covered part weighted by the x position). Cells live in
// blocks of 4096 that are kept across shapes, so a rasterizer that has drawn
// one frame draws the next without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gfx::rasterizer {

inline constexpr int kAaShift = 8;
inline constexpr int kAaScale = 1 << kAaShift;
inline constexpr int kAaMask = kAaScale - 1;
inline constexpr int kAaScale2 = kAaScale * 2;
inline constexpr int kAaMask2 = kAaScale2 - 1;

inline constexpr int kCellBlockShift = 12;
inline constexpr uint32_t kCellBlockSize = 1u << kCellBlockShift;
inline constexpr uint32_t kCellBlockMask = kCellBlockSize - 1;
inline constexpr uint32_t kCellBlockPool = 256;

// Subpixel coordinates are clamped to +-coordLimit.
inline constexpr int64_t kCoordLimit = 2147483647;

struct CellAA {
  int64_t x;
  int64_t y;
  int64_t cover;
  int64_t area;
};

struct SortedY {
  uint32_t start;
  uint32_t num;
};

class RasterizerCellsAASimple {
 public:
  // At most cellBlockLimit * 4096 cells per shape; further cells are dropped.
  explicit RasterizerCellsAASimple(uint32_t cellBlockLimit = 256);
  RasterizerCellsAASimple(const RasterizerCellsAASimple&) = delete;
  RasterizerCellsAASimple& operator=(const RasterizerCellsAASimple&) = delete;

  // Empties the store; blocks and sort arrays keep their memory.
  void Reset();
  // Adds the cells of the edge from (x1, y1) to (x2, y2), in 1/256 pixel.
  void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  // Groups the stored cells by row and sorts each row by x.
  void SortCells();

  bool Sorted() const { return sorted_; }
  uint32_t TotalCells() const { return numCells_; }
  int64_t MinX() const { return minX_; }
  int64_t MinY() const { return minY_; }
  int64_t MaxX() const { return maxX_; }
  int64_t MaxY() const { return maxY_; }

  // The sorted cells of row y (after SortCells; y within MinY .. MaxY).
  std::span<const CellAA* const> ScanlineCells(int64_t y) const;

  // Blocks allocated so far (for tests of reuse).
  uint32_t NumBlocks() const { return numBlocks_; }

 private:
  void SetCurrCell(int64_t x, int64_t y);
  void AddCurrCell();
  void AllocateBlock();
  void RenderHline(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  void ResetCurrCell();

  uint32_t numBlocks_ = 0;
  uint32_t maxBlocks_ = 0;
  uint32_t currBlock_ = 0;
  uint32_t numCells_ = 0;
  uint32_t cellBlockLimit_;
  std::vector<std::unique_ptr<CellAA[]>> cells_;
  CellAA* currCellPtr_ = nullptr;
  std::vector<const CellAA*> sortedCells_;
  std::vector<SortedY> sortedY_;
  std::vector<uint32_t> countsScratch_;
  std::vector<uint32_t> writeScratch_;
  CellAA currCell_{};
  int64_t minX_ = 0;
  int64_t minY_ = 0;
  int64_t maxX_ = 0;
  int64_t maxY_ = 0;
  bool sorted_ = false;
};

}  // namespace gfx::rasterizer
