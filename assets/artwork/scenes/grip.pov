// A grip cap for the frequency rail: a machined aluminium slider cap seen
// from above. Its top is brushed along the rail and dished a little for the
// finger, its edges are rounded and polished, and a cream index line is
// inlaid across its middle. The painter draws its shadow.
//
// 124 x 106 pixels covering 31 x 27 logical units; the cap's outline is the
// rounded rectangle 31 x 27 with corner radius 9.

#version 3.7;
#include "studio.inc"

TopCamera(0, 0, 31, 27)
background { rgbt <0, 0, 0, 1> }
KeyLight(<0, 0, 0>, 0.95, 300)
FillLight(<0, 0, 0>, 0.12)

// The studio seen in the metal, by the elevation of the reflected ray: the
// brown face of the pedal below, a bright soft box high above the top edge
// (the key light's own box, so the upper edge catches it and the lower edge
// falls dark), and a dim ceiling.
sphere {
  0, 20000
  hollow
  texture {
    pigment {
      gradient <-0.1, 0.6, 0.46>
      color_map {
        [0.00 rgb <0.035, 0.013, 0.007>]
        [0.40 rgb <0.05, 0.025, 0.016>]
        [0.60 rgb <0.12, 0.115, 0.11>]
        [0.75 rgb <0.35, 0.34, 0.33>]
        [0.89 rgb <0.85, 0.82, 0.78>]
        [0.96 rgb <2.6, 2.5, 2.4>]
        [1.00 rgb <3.0, 2.9, 2.8>]
      }
      scale 40000
      translate -20000 * vnormalize(<-0.1, 0.6, 0.46>)
    }
    finish { ambient 0 diffuse 0 emission 1 }
  }
  no_image
  no_shadow
}

#declare Top = 7;
#declare Edge = 3.2;        // rounding of the upper edge
#declare Dish = 0.9;        // depth of the finger dish
#declare DishRadius = 90;

// Brushed aluminium: fine grain along the rail, which stretches every
// reflection across the cap into a soft band.
#declare Brushed = texture {
  pigment {
    bumps
    color_map { [0 rgb 0.50] [1 rgb 0.60] }
    scale <25, 0.2, 0.12>
  }
  normal { bumps 0.006 scale <25, 0.2, 0.12> }
  finish {
    ambient 0 diffuse 0.45
    specular 0.35 roughness 0.03 metallic
    reflection { 0.35 metallic }
    brilliance 1.6
  }
}
// Polished where the edges were rounded after brushing.
#declare Polished = texture {
  pigment { rgb 0.62 }
  finish {
    ambient 0 diffuse 0.25
    specular 0.5 roughness 0.01 metallic
    reflection { 0.6 metallic }
  }
}
#declare Cap = texture {
  slope y
  texture_map {
    [0.00 Polished]
    [0.94 Polished]
    [0.975 Brushed]
    [1.00 Brushed]
  }
}

difference {
  RoundedSlab(15.5 - 0.15, 13.5 - 0.15, 9, Top, Edge)
  // the finger dish: a shallow cylindrical hollow across the cap, along the
  // index line
  cylinder {
    <0, Top - Dish + DishRadius, -20>, <0, Top - Dish + DishRadius, 20>, DishRadius
  }
  // the groove of the index line
  box { <-0.55, Top - Dish - 0.5, -11.6>, <0.55, Top + 1, 11.6> }
  texture { Cap }
}

// The index line's cream paint, filling the groove to just under the top.
box {
  <-0.56, Top - Dish - 0.55, -11.6>, <0.56, Top - Dish - 0.12, 11.6>
  texture {
    pigment { rgb <0.97, 0.75, 0.43> }
    finish { ambient 0 diffuse 0.85 specular 0.2 roughness 0.02 }
  }
}
