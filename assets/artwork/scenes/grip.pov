// A grip cap for the frequency rail: a brushed aluminium slider cap with a
// concave finger dish and an engraved index line across its middle, seen from
// above. The painter draws its shadow.
//
// 124 x 106 pixels covering 31 x 27 logical units; the cap's outline is the
// rounded rectangle 31 x 27 with corner radius 9.

#version 3.7;
#include "studio.inc"

TopCamera(0, 0, 31, 27)
background { rgbt <0, 0, 0, 1> }
Studio(0.6, 0.8)
KeyLight(<0, 0, 0>, 0.9, 300)
FillLight(<0, 0, 0>, 0.12)

#declare Top = 7;
#declare Dish = 1.3;        // depth of the finger dish
#declare DishRadius = 60;

difference {
  RoundedSlab(15.5 - 0.15, 13.5 - 0.15, 9, Top, 3.4)
  // the finger dish: a shallow cylindrical hollow across the cap
  cylinder {
    <0, Top - Dish + DishRadius, -20>, <0, Top - Dish + DishRadius, 20>, DishRadius
  }
  // the engraved index line
  box { <-0.5, Top - Dish - 0.6, -20>, <0.5, Top + 1, 20> texture { pigment { rgb 0.006 } finish { ambient 0 diffuse 0.5 specular 0 } } }
  texture {
    pigment {
      bumps
      color_map { [0 rgb 0.42] [1 rgb 0.56] }
      scale <0.12, 0.12, 40>
    }
    finish {
      ambient 0 diffuse 0.7
      specular 0.5 roughness 0.02 metallic
      reflection { 0.18 metallic }
      brilliance 1.5
    }
  }
}
