// Affine transformations of points.
#pragma once

#include <cmath>

namespace gfx::transform {

// Maps points in place through six coefficients that start out as the identity; IsIdentity
// compares exactly, with no tolerance.
struct TransAffine {
  double sx = 1;
  double shy = 0;
  double shx = 0;
  double sy = 1;
  double tx = 0;
  double ty = 0;

  static TransAffine Identity() { return TransAffine{}; }
  bool IsIdentity() const {
    return sx == 1 && shy == 0 && shx == 0 && sy == 1 && tx == 0 && ty == 0;
  }
  void Reset() { *this = TransAffine{}; }

  void Transform(double& x, double& y) const {
    // The y result needs the old x, which the next line overwrites.
    const double x0 = x;
    x = x0 * sx + y * shx + tx;
    y = x0 * shy + y * sy + ty;
  }
};

}  // namespace gfx::transform
