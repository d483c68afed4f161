// The knob's centre cap: a turned aluminium insert, slightly domed, seated in
// a dark recess ring. It is drawn upright over the turning knob body, so it
// carries the key light's direction: the turned grain catches the light in a
// soft streak across the top edge.
//
// 208 x 208 pixels covering 56 x 452 / 347 logical units.

#version 3.7;
#include "studio.inc"

#declare Side = 56 * 452 / 347;
TopCamera(0, 0, Side, Side)
background { rgbt <0, 0, 0, 1> }
Studio(0.55, 0.9)
KeyLight(<0, 0, 0>, 0.9, 300)
FillLight(<0, 0, 0>, 0.12)

#declare Radius = 19;     // visible cap radius; the pointer starts just outside
#declare Lift = 4;        // how far the insert stands above the knob's face

// Recess ring around the insert: a thin dark groove in the knob's face.
difference {
  cylinder { <0, -1, 0>, <0, 0, 0>, Radius + 1.6 }
  cylinder { <0, -2, 0>, <0, 1, 0>, Radius - 0.5 }
  texture {
    pigment { rgb 0.004 }
    finish { ambient 0 diffuse 0.5 specular 0 }
  }
}

// The insert: a shallow dome on a short cylinder with a bright chamfer.
#declare DomeHeight = 1.8;
#declare DomeRadius = (Radius * Radius + DomeHeight * DomeHeight) / (2 * DomeHeight);
union {
  intersection {
    sphere { <0, Lift - DomeRadius + DomeHeight - 0.9, 0>, DomeRadius }
    cylinder { <0, 0, 0>, <0, Lift + 3, 0>, Radius - 0.9 }
  }
  cone { <0, Lift - 0.9, 0>, Radius - 0.9, <0, Lift - 1.8, 0>, Radius }
  cylinder { <0, -1, 0>, <0, Lift - 1.8, 0>, Radius }
  texture {
    // Turned aluminium: the circular grain lights up in a soft streak along
    // the line towards the key light and falls off to either side, with faint
    // irregular turning rings on top.
    pigment {
      average
      pigment_map {
        [3 function { pow(cos(atan2(x, z) + 0.2), 2) }
           color_map { [0 rgb 0.20] [0.6 rgb 0.42] [1 rgb 0.95] }]
        [1 onion
           turbulence 0.02
           color_map { [0 rgb 0.36] [0.5 rgb 0.50] [1 rgb 0.40] }
           scale 0.55]
      }
    }
    finish {
      ambient 0 diffuse 0.85
      specular 0.6 roughness 0.02 metallic
      reflection { 0.12 metallic }
      brilliance 1.4
    }
  }
}
