// The knob body: a black anodised knob seen from above. A round crown with a
// softly rounded top edge stands on a rounded flange whose rim is cut by nine
// scallops. The painter turns this picture and fades between two copies 40
// degrees apart, so the body and its lighting have exact ninefold symmetry;
// the directional cues live in the upright cap and in the shadow the painter
// draws itself.
//
// 320 x 320 pixels covering 2 x 56 x 352 / 347 logical units; radius 56 is the
// outer edge of the flange between the scallops.

#version 3.7;
#include "studio.inc"

#declare Half = 56 * 352 / 347;
TopCamera(0, 0, 2 * Half, 2 * Half)
background { rgbt <0, 0, 0, 1> }
Studio(0.55, 0.10)

#declare Height = 17;     // top of the crown
#declare Crown = 51;      // crown radius
#declare Edge = 2.4;      // rounding of the crown's top edge
#declare Rim = 56;        // flange radius
#declare Bead = 4.2;      // rounding of the flange
#declare Flutes = 9;

// Ninefold lighting: a ring of lights, two per scallop.
#for (I, 0, 2 * Flutes - 1)
  light_source {
    vrotate(<900, 700, 0>, y * (I * 180 / Flutes + 10))
    color rgb 0.10
  }
#end

#declare Anodised = texture {
  pigment { rgb <0.011, 0.011, 0.013> }
  finish {
    ambient 0 diffuse 0.55
    specular 0.55 roughness 0.02
    reflection { 0.05, 0.16 }
  }
}

difference {
  merge {
    // crown
    cylinder { <0, 0, 0>, <0, Height - Edge, 0>, Crown }
    cylinder { <0, 0, 0>, <0, Height, 0>, Crown - Edge }
    torus { Crown - Edge, Edge translate y * (Height - Edge) }
    // flange with a rounded rim
    cylinder { <0, 0, 0>, <0, 2 * Bead, 0>, Rim - Bead }
    torus { Rim - Bead, Bead translate y * Bead }
  }
  // the scallops: round cuts through the flange, stopping at the crown
  #for (I, 0, Flutes - 1)
    cylinder {
      <Crown + 10.3, -1, 0>, <Crown + 10.3, 2 * Bead + 1, 0>, 10
      rotate y * (I * 360 / Flutes + 20)
    }
  #end
  texture { Anodised }
}

// The crown's top face: satin black, with the soft ring a round studio light
// leaves on turned anodising and a slight lift towards the rim.
cylinder {
  <0, Height - 0.02, 0>, <0, Height + 0.001, 0>, Crown - Edge - 0.01
  texture {
    pigment {
      cylindrical
      color_map {
        [0.00 rgb 0.030]
        [0.10 rgb 0.017]
        [0.24 rgb 0.022]
        [0.34 rgb 0.026]
        [0.46 rgb 0.020]
        [0.70 rgb 0.012]
        [1.00 rgb 0.010]
      }
      scale Crown - Edge
    }
    finish {
      ambient 0 diffuse 0.6
      specular 0.3 roughness 0.02
      reflection { 0.05 }
    }
  }
}
