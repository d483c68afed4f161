// Affine transformations of points.
#pragma once

#include <cmath>

namespace agg::transform {

// Maps x to x * SX + y * SHX + TX and y to x * SHY + y * SY + TY; the defaults leave points
// unchanged.
struct TransAffine {
  double SX = 1;
  double SHY = 0;
  double SHX = 0;
  double SY = 1;
  double TX = 0;
  double TY = 0;

  static TransAffine Identity() { return TransAffine{}; }
  bool IsIdentity() const {
    return SX == 1 && SHY == 0 && SHX == 0 && SY == 1 && TX == 0 && TY == 0;
  }
  void Reset() { *this = TransAffine{}; }

  void Transform(double& x, double& y) const {
    // The y line still needs the old x.
    const double tx = x;
    x = tx * SX + y * SHX + TX;
    y = tx * SHY + y * SY + TY;
  }
};

}  // namespace agg::transform
