// A stage lamp: a domed amber glass lens over a small lamp in a polished
// reflector cup, held by a chrome bezel, seen from above. Rendered twice:
// unlit (the default) and lit ("Declare=Lit=1" on the command line). The
// painter adds the warm halo around a lit lamp and the shadow under every
// lamp itself.
//
// 120 x 120 pixels covering 28 x 28 logical units.

#version 3.7;
#include "studio.inc"

#ifndef (Lit) #declare Lit = 0; #end

TopCamera(0, 0, 28, 28)
background { rgbt <0, 0, 0, 1> }

// The studio seen in the chrome, by the elevation of the reflected ray: the
// brown face of the pedal below, a soft bright ring low around the set and a
// dark ceiling; smooth everywhere, so the rounded chrome shows broad bands.
sphere {
  0, 20000
  hollow
  texture {
    pigment {
      gradient y
      color_map {
        [0.00 rgb <0.035, 0.013, 0.007>]
        [0.45 rgb <0.06, 0.03, 0.02>]
        [0.55 rgb <0.45, 0.43, 0.41>]
        [0.68 rgb <1.5, 1.45, 1.4>]
        [0.80 rgb <0.55, 0.53, 0.51>]
        [0.92 rgb <0.10, 0.097, 0.094>]
        [1.00 rgb <0.07, 0.068, 0.066>]
      }
      scale 40000
      translate -y * 20000
    }
    finish { ambient 0 diffuse 0 emission 1 }
  }
  no_image
  no_shadow
}
KeyLight(<0, 0, 0>, 0.75, 300)
FillLight(<0, 0, 0>, 0.10)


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

#declare Chrome = texture {
  pigment { rgb <0.62, 0.62, 0.64> }
  finish {
    ambient 0 diffuse 0.05
    reflection { 0.72 metallic }
    brilliance 2
  }
}

// Bezel: a half-round chrome ring, and a thin inner lip that grips the lens.
union {
  torus { (Outer + Inner + 0.6) / 2, (Outer - Inner - 0.6) / 2 sturm translate y * 0.4 }
  difference {
    cylinder { <0, -1, 0>, <0, 0.2, 0>, Outer - 0.05 }
    cylinder { <0, -2, 0>, <0, 1, 0>, Inner + 0.3 }
  }
  torus { Inner + 0.45, 0.5 sturm translate y * 1.1 }
  texture { Chrome }
}

// Inside: a reflector cup with the lamp at its bottom, seen through the
// glass. Lit, the cup is filled with the lamp's light: white-hot over the
// lamp, warm towards the rim.
difference {
  cylinder { <0, -4, 0>, <0, 0.6, 0>, Inner + 0.2 }
  sphere { <0, 5.5, 0>, 9.6 }
  #if (Lit)
    texture {
      pigment {
        cylindrical
        color_map {
          [0.00 rgb <0.60, 0.20, 0.03>]
          [0.30 rgb <0.90, 0.42, 0.08>]
          [0.60 rgb <1.00, 0.68, 0.26>]
          [0.85 rgb <1.00, 0.86, 0.56>]
          [1.00 rgb <1.00, 0.93, 0.74>]
        }
        scale Inner
      }
      finish { ambient 0 diffuse 0 emission 1.6 }
    }
  #else
    texture {
      pigment { rgb 0.07 }
      finish { ambient 0 diffuse 0.6 specular 0.3 roughness 0.05 }
    }
  #end
}
// the lamp: a small round capsule with a frosted top
union {
  cylinder { <0, -4, 0>, <0, -2.6, 0>, 1.6 }
  sphere { <0, -2.6, 0>, 1.6 }
  #if (Lit)
    texture {
      pigment { rgb <1.0, 0.95, 0.82> }
      finish { ambient 0 diffuse 0 emission 1.5 }
    }
  #else
    texture {
      pigment { rgb <0.85, 0.80, 0.70> }
      finish { ambient 0 diffuse 0.7 specular 0.4 roughness 0.02 }
    }
  #end
  no_shadow
}

// The lens: a domed amber glass.
#declare LensHeight = 3.6;
#declare LensSphere = (Inner * Inner + LensHeight * LensHeight) / (2 * LensHeight);
intersection {
  sphere { <0, 0.6 + LensHeight - LensSphere, 0>, LensSphere }
  cylinder { <0, 0.6, 0>, <0, 10, 0>, Inner + 0.4 }
  texture {
    #if (Lit)
      pigment { rgbf <1.0, 0.62, 0.22, 0.93> }
    #else
      pigment { rgbf <1.0, 0.50, 0.09, 0.93> }
    #end
    finish {
      ambient 0 diffuse 0.04
      #if (Lit) emission 0.22 #end
      specular 1.2 roughness 0.0007
      reflection { 0 }
      conserve_energy
    }
  }
  interior {
    ior 1.5
  }
}
