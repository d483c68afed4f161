// A stage lamp: a domed amber lens in a polished steel bezel, seen from above.
// Rendered twice: unlit (the default) and lit (+D Lit=1 on the command line,
// i.e. "Declare=Lit=1"). The painter adds the warm halo around a lit lamp and
// the shadow under every lamp itself.
//
// 120 x 120 pixels covering 28 x 28 logical units.

#version 3.7;
#include "studio.inc"

#ifndef (Lit) #declare Lit = 0; #end

TopCamera(0, 0, 28, 28)
background { rgbt <0, 0, 0, 1> }
Studio(0.6, 0.8)
KeyLight(<0, 0, 0>, 0.9, 300)
FillLight(<0, 0, 0>, 0.12)

#declare Outer = 12.4;    // bezel radius
#declare Inner = 8.6;     // lens radius
#declare Roll = 1.7;      // rounding of the bezel

// A lit lamp throws warm light onto the inside of its own bezel.
#if (Lit)
  light_source {
    <0, 1.2, 0>
    color rgb <1.0, 0.55, 0.15> * 2.2
    fade_distance 7
    fade_power 2
  }
#end

// Bezel: a flat steel ring with rounded lips, inner and outer.
union {
  difference {
    cylinder { <0, 0, 0>, <0, 2 * Roll, 0>, Outer - Roll }
    cylinder { <0, -1, 0>, <0, 5, 0>, Inner + Roll }
  }
  torus { Outer - Roll, Roll translate y * Roll }
  torus { Inner + Roll, Roll translate y * Roll }
  texture { Stainless }
}

// Dark seat under the lens so the bezel's inner lip reads as a step.
cylinder {
  <0, -0.5, 0>, <0, 0.2, 0>, Inner + Roll
  texture { pigment { rgb 0.003 } finish { ambient 0 diffuse 0.4 specular 0 } }
}

// The lens: a shallow glass dome.
#declare LensHeight = 3.2;
#declare LensSphere = (Inner * Inner + LensHeight * LensHeight) / (2 * LensHeight);
intersection {
  sphere { <0, 0.6 + LensHeight - LensSphere, 0>, LensSphere }
  cylinder { <0, 0, 0>, <0, 10, 0>, Inner + 0.05 }
  texture {
    #if (Lit)
      // glowing: a hot yellow-white core running out to saturated amber
      pigment {
        spherical
        color_map {
          [0.00 rgb <0.90, 0.20, 0.020>]
          [0.25 rgb <1.00, 0.40, 0.055>]
          [0.55 rgb <1.00, 0.72, 0.26>]
          [0.80 rgb <1.00, 0.92, 0.62>]
          [1.00 rgb <1.00, 0.98, 0.88>]
        }
        scale Inner
        translate <0, 0.6, 0>
      }
      finish {
        ambient 0 diffuse 0.1 emission 1
        specular 0.6 roughness 0.004
        reflection { 0.04, 0.2 fresnel on }
      }
    #else
      // unlit: deep amber glass; light entering from the top gathers at the
      // lower rim, and the dark filament cup shows through the middle
      pigment {
        gradient z
        color_map {
          [0.00 rgb <0.16, 0.045, 0.006>]
          [0.45 rgb <0.05, 0.012, 0.002>]
          [1.00 rgb <0.022, 0.005, 0.001>]
        }
        scale 2 * Inner
        translate -z * Inner
      }
      finish {
        ambient 0 diffuse 0.6 emission 0.35
        specular 0.9 roughness 0.002
        reflection { 0.05, 0.3 fresnel on }
      }
    #end
  }
  interior { ior 1.5 }
  no_shadow
}
