// The face of the stomp box, photographed straight from above: a brushed,
// anodised enclosure with four socket screws, a steel-framed window of dark
// glass for the response screen, and the slot the two frequency grips ride
// in. Knobs, lamps, grips, labels and the screen's light are painted over
// this picture by the editor, so none of them appear here.
//
// 1536 x 1024 pixels covering the 768 x 512 logical panel (2 pixels per unit).
//
// Declare=StudioFace=1 renders the Studio edition's taller face instead (768 x
// 656 units, 1536 x 1312 pixels): the same top half, and below the stage
// lamps a row with two short slots for its slide switches.

#version 3.7;
#include "studio.inc"

#ifndef (StudioFace) #declare StudioFace = 0; #end
#declare FaceHeight = (StudioFace ? 656 : 512);
#declare Middle = FaceHeight / 2;

TopCamera(384, Middle, 768, FaceHeight)
background { rgb 0 }
Studio(0.35, 0.25)

// Light: the key soft box high above the top edge, a broad sheen light just
// beyond the top edge that rakes across the brushed grain, and a weak fill.
KeyLight(<384, 0, -Middle>, 0.85, 260)
light_source {
  <384, 420, 160>
  color rgb 0.35
  area_light x * 500, z * 120, 5, 3
  adaptive 1
  fade_distance 500
  fade_power 1
}
FillLight(<384, 0, -Middle>, 0.10)

// The key light's soft box itself, seen only in reflections: a round glowing
// panel where the key light shines from, with a soft edge, so polished metal
// shows it as a window of light.
sphere {
  0, 1
  scale <330, 1, 200>
  rotate x * -26
  translate <384, 0, -Middle> + KeyDirection * 1400
  texture {
    pigment {
      cylindrical
      color_map { [0 rgb 0] [0.45 rgb 1.6] [1 rgb 2.2] }
    }
    finish { ambient 0 diffuse 0 emission 1 }
    scale <330, 1, 200>
    rotate x * -26
    translate <384, 0, -Middle> + KeyDirection * 1400
  }
  no_image
  no_shadow
}

// Logical panel point (U, V) at height H.
#macro P(U, V, H) <U, H, -(V)> #end

// --------------------------------------------------------------- materials

// Deep brown anodised aluminium, brushed left to right: fine, low-contrast
// grain over a few broader, fainter bands.
#declare Anodised = texture {
  pigment {
    average
    pigment_map {
      [2 bumps
         color_map { [0 rgb <0.040, 0.0125, 0.0062>] [1 rgb <0.050, 0.0160, 0.0080>] }
         scale <70, 1, 0.30>]
      [1 bumps
         color_map { [0 rgb <0.042, 0.0132, 0.0066>] [1 rgb <0.049, 0.0156, 0.0078>] }
         scale <120, 1, 3.5>]
    }
  }
  normal { bumps 0.06 scale <80, 1, 0.3> }
  finish {
    ambient 0 diffuse 0.8
    specular 0.22 roughness 0.05 metallic 1
    reflection { 0.03 metallic }
    brilliance 1.1
  }
}

// The same anodising without the grain, for the rounded edges and cut walls.
#declare AnodisedSmooth = texture {
  pigment { rgb <0.046, 0.0145, 0.0072> }
  finish {
    ambient 0 diffuse 0.8
    specular 0.55 roughness 0.02 metallic 0.45
    reflection { 0.08 metallic 0.5 }
    brilliance 1.1
  }
}

// Bare aluminium where an edge was machined after anodising.
#declare DiamondCut = texture {
  pigment { rgb 0.50 }
  finish {
    ambient 0 diffuse 0.85
    specular 0.6 roughness 0.01 metallic
    reflection { 0.25 metallic }
  }
}

// Grain on the flat face only.
#declare Enclosure = texture {
  slope y
  texture_map {
    [0.000 AnodisedSmooth]
    [0.990 AnodisedSmooth]
    [0.997 Anodised]
    [1.000 Anodised]
  }
}

// Dark glass: nearly black, with the soft reflection of a window falling
// diagonally across its upper left.
#declare Glass = texture {
  pigment {
    gradient <1, 0, 0.55>
    color_map {
      [0.00 rgb <0.0030, 0.0030, 0.0036>]
      [0.06 rgb <0.0032, 0.0032, 0.0038>]
      [0.16 rgb <0.0075, 0.0075, 0.0086>]
      [0.26 rgb <0.0110, 0.0110, 0.0125>]
      [0.34 rgb <0.0100, 0.0100, 0.0114>]
      [0.52 rgb <0.0042, 0.0042, 0.0049>]
      [1.00 rgb <0.0026, 0.0026, 0.0032>]
    }
    scale 900
    translate <-60, 0, 0>
  }
  finish { ambient 0 diffuse 0 emission 1 specular 0 }
}

#declare SlotFloor = texture {
  pigment { rgb 0.004 }
  finish { ambient 0 diffuse 0.5 specular 0 }
}

// ---------------------------------------------------------------- geometry

// The backdrop the pedal stands on, seen only at the rounded corners.
plane {
  y, -60
  texture {
    pigment { granite color_map { [0 rgb 0.006] [1 rgb 0.012] } scale 3 }
    finish { ambient 0 diffuse 0.6 specular 0 }
  }
}

// Cutter for the grip slot: straight walls of half width Half between the
// end centres U0 and U1 on line V, with a 45 degree chamfer Chamfer wide.
#macro Slot(U0, U1, V, Half, Chamfer)
  union {
    box { P(U0, V - Half, -7), P(U1, V + Half, 1) }
    // the chamfer: a square turned 45 degrees about the slot's line, its
    // lower corner Half + Chamfer below the face
    box {
      <U0, -5, -5>, <U1, 5, 5>
      rotate x * 45
      translate <0, 5 * sqrt(2) - Half - Chamfer, -V>
    }
    #for (U, U0, U1, U1 - U0)
      cone { P(U, V, -Chamfer), Half, P(U, V, 0.5), Half + Chamfer + 0.5 }
      cylinder { P(U, V, -7), P(U, V, -Chamfer + 0.01), Half }
    #end
  }
#end

// The Studio face's slide switches: their centres (their grips ride 26 units).
#declare SwitchU = array[2] { 462, 618 };
#declare SwitchV = 566;

// The enclosure: the screen window and the grip slot are cut into its face.
difference {
  object { RoundedSlab(381.5, Middle - 2.5, 24, 50, 8) translate P(384, Middle, -50) }
  // window for the glass
  object { RoundedPrism(277, 62.5, 5, -3, 1) translate P(384, 303.5, 0) }
  // grip slot, its chamfer cut bright through the anodising
  object { Slot(120 + 3.2, 644 - 3.2, 397, 3.2, 1.1) texture { DiamondCut } }
  #if (StudioFace)
    // the slide switches' slots
    #for (U, 0, 1)
      object { Slot(SwitchU[U] - 27 + 3.2, SwitchU[U] + 27 - 3.2, SwitchV, 3.2, 1.1)
               texture { DiamondCut } }
    #end
  #end
  texture { Enclosure }
}

// Slot floors, deep down.
box { P(110, 392, -6.5), P(654, 402, -6) texture { SlotFloor } }
#if (StudioFace)
  #for (U, 0, 1)
    box { P(SwitchU[U] - 32, SwitchV - 5, -6.5), P(SwitchU[U] + 32, SwitchV + 5, -6) texture { SlotFloor } }
  #end
#end

// The glass, set a little below the face.
box {
  P(106, 240, -2.9), P(662, 367, -1.1)
  texture { Glass }
}

// The bezel: a low black anodised frame with rounded edges around the glass,
// and a thin polished lip along the window.
difference {
  object { RoundedSlab(284, 69.5, 11, 2.4, 1.5) }
  object { RoundedPrism(277, 62.5, 5, -1, 4) }
  translate P(384, 303.5, 0)
  texture {
    pigment { rgb <0.012, 0.011, 0.011> }
    finish {
      ambient 0 diffuse 0.6
      specular 0.6 roughness 0.004
      reflection { 0.04, 0.25 }
    }
  }
}
difference {
  object { RoundedSlab(278.2, 63.7, 6.2, 2.55, 0.55) }
  object { RoundedPrism(277, 62.5, 5, -1, 4) }
  translate P(384, 303.5, 0)
  texture { Stainless }
}

// Polished stainless for the screw heads: little diffuse light, strong
// reflections of the studio and of the key light's soft box.
#declare Polished = texture {
  pigment { rgb <0.66, 0.66, 0.68> }
  finish {
    ambient 0 diffuse 0.10
    specular 0.5 roughness 0.006 metallic
    reflection { 0.62 metallic }
    brilliance 2
  }
}

// The inside of a socket: dull, dark steel that little light reaches.
#declare SocketWall = texture {
  pigment { rgb 0.035 }
  finish { ambient 0 diffuse 0.5 specular 0 }
}

// Button-head socket screws in the four corners: a polished dome with a hex
// socket whose drilled, conical bottom shows through the opening, lit on the
// side that faces the key light.
#macro Screw(U, V, Turn)
  union {
    difference {
      intersection {
        sphere { <0, -22.7, 0>, 25.7 }
        cylinder { <0, 0, 0>, <0, 4, 0>, 9 }
      }
      // the socket: straight hexagonal walls and a
      // conical bottom
      prism {
        linear_sweep linear_spline 0.9, 5, 7,
        <3.3, 0>, <1.65, 2.858>, <-1.65, 2.858>, <-3.3, 0>, <-1.65, -2.858>, <1.65, -2.858>, <3.3, 0>
        rotate y * Turn
        texture { SocketWall }
      }
      cone { <0, 0.95, 0>, 2.8, <0, 0.15, 0>, 0 texture { SocketWall } }
    }
    texture { Polished }
    translate P(U, V, 0)
  }
  // a dark seat ring where the head meets the face
  difference {
    cylinder { P(U, V, -0.3), P(U, V, 0.05), 9.6 }
    cylinder { P(U, V, -1), P(U, V, 1), 8.9 }
    texture { SlotFloor }
  }
#end

Screw(25, 25, 12)
Screw(743, 25, 47)
Screw(25, FaceHeight - 25, 31)
Screw(743, FaceHeight - 25, 5)
