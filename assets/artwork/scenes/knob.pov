// The knob body: a moulded black knob seen from above. A flat top with a
// finely turned ring and a softly rounded edge falls away in a tapered side
// cut by nine smooth concave flutes; the flutes run out into a round skirt
// at the foot. The painter turns this picture and fades between two copies
// 40 degrees apart, so the body and its lighting have exact ninefold
// symmetry (the lights and the studio around the knob are round about its
// axis); the directional cues live in the upright cap and in the shadow the
// painter draws itself.
//
// 320 x 320 pixels covering 2 x 56 x 352 / 347 logical units; radius 56 is
// the outer edge of the skirt.

#version 3.7;
#include "studio.inc"

#ifndef (Quality) #declare Quality = 1; #end

#declare Half = 56 * 352 / 347;
TopCamera(0, 0, 2 * Half, 2 * Half)
background { rgbt <0, 0, 0, 1> }

#declare Flutes = 9;

// ------------------------------------------------------------------ profile
//
// Height of the body over the face as a function of the distance from the
// axis, built from straight pieces joined by smooth minima and maxima so every
// edge is rounded like a moulded part.

#declare Top = 19;        // height of the flat top
#declare TopRadius = 44;  // where the top starts to roll over
#declare Skirt = 4.6;     // height of the skirt where the side meets it
#declare Rim = 56;        // outer radius of the skirt

// polynomial smooth minimum and maximum with blend width K
#declare SMin = function(A, B, K) {
  min(A, B) - pow(max(K - abs(A - B), 0) / K, 2) * K / 4
}
#declare SMax = function(A, B, K) {
  max(A, B) + pow(max(K - abs(A - B), 0) / K, 2) * K / 4
}

// the pieces: a very slightly crowned top, the tapered side (about 66 degrees
// from the face), the skirt's gently sloping shoulder and its rounded outer
// edge
#declare PTop = function(R) { Top + 2.6 * (1 - R * R / (TopRadius * TopRadius)) }
#declare PSide = function(R) { Top - 1.6 - 1.7 * (R - TopRadius - 1.5) }
#declare PShoulder = function(R) { Skirt - 0.32 * (R - 52) }
#declare POuter = function(R) { 3.4 * (Rim + 0.25 - R) }

// two fine V-grooves framing the turned ring on the top
#declare PGrooves = function(R) {
  -0.45 * exp(-pow((R - 31.2) / 0.45, 2)) - 0.45 * exp(-pow((R - 42.2) / 0.45, 2))
}

#declare Profile = function(R) {
  SMin(
    SMax(SMin(PTop(R), PSide(R), 6.5), PShoulder(R), 5),
    POuter(R), 2.2)
}

// ------------------------------------------------------------------- flutes
//
// Angle across one flute: 0 at a flute's middle, 1 on the land between two
// flutes. The flute is a round hollow (depth 1 - (u / W)^2) whose edges blend
// into the lands.
#declare FluteU = function(X, Z) {
  abs(mod(Flutes * atan2(Z, X) + 11.5 * pi, 2 * pi) - pi) / pi
}
#declare FluteW = 0.74;
#declare FluteShape = function(U) { SMax(1 - U * U / (FluteW * FluteW), 0, 0.7) / 1.175 }
// The flutes are deepest at the top edge and run out into the skirt; they
// leave the flat top untouched.
#declare Step = function(T) { pow(min(max(T, 0), 1), 2) * (3 - 2 * min(max(T, 0), 1)) }
#declare FluteDepth = function(R) {
  2.3 * (1 - Step((R - 48.5) / 4.5)) * Step((R - 43.0) / 3.5)
}

#declare Body = function(X, Y, Z) {
  Y - Profile(sqrt(X * X + Z * Z) + FluteDepth(sqrt(X * X + Z * Z)) * FluteShape(FluteU(X, Z)))
}

// ---------------------------------------------------------------- materials

// Satin black: a little diffuse light, a soft sheen and the dull reflection of
// the studio that grows towards grazing angles.
#declare Satin = finish {
  ambient 0 diffuse 0.55
  specular 0 
  reflection { 0.025, 0.5 fresnel on }
  conserve_energy
}

#declare Black = rgb <0.0105, 0.0105, 0.0115>;

// The top: smooth satin, and between the two grooves a finely turned ring
// whose grain spreads the light into a soft, even sheen.
#declare Smooth = texture { pigment { Black } finish { Satin } }
// The turned ring: its fine circular grain spreads every reflection along
// the radius. The grain is far finer than a pixel, so it is drawn as what it
// does: the average of the ring's reflection tilted a little in and out.
#declare TurnedFinish = finish {
  ambient 0 diffuse 0.55
  reflection { 0.05, 0.4 fresnel on }
  conserve_energy
}
#declare Turned = texture {
  average
  texture_map {
    #for (T, -2, 2)
      [1 pigment { Black } normal { function { sqrt(x * x + z * z) / 64 } T * 0.9 }
         finish { TurnedFinish }]
    #end
  }
}
#declare TopTexture = texture {
  function { sqrt(x * x + z * z) / 64 }
  texture_map {
    [31.3 / 64 Smooth]
    [31.3 / 64 Turned]
    [42.1 / 64 Turned]
    [42.1 / 64 Smooth]
  }
}

// Where the side meets the skirt little of the studio reaches the surface:
// the fillet and the inner part of the skirt lie in the knob's own soft
// contact shadow.
#declare Shadowed = texture {
  pigment { Black * 0.6 }
  finish { ambient 0 diffuse 0.3 reflection { 0.004, 0.05 fresnel on } conserve_energy }
}
#declare Occlusion = function(X, Y, Z) {
  1 - (1 - Step((Y - 4.2) / 5.5)) * (1 - Step((sqrt(X * X + Z * Z) - 52.2) / 3.0))
}
#declare BodyTexture = texture {
  function { Occlusion(x, y, z) }
  texture_map {
    [0.00 Shadowed]
    [1.00 TopTexture]
  }
}

// ----------------------------------------------------------------- lighting
//
// The knob is lit by its surroundings alone (reflections of a studio that is
// round about the knob's axis) and a weak light straight overhead.

light_source { <0, 3000, 0> color rgb 0.5 shadowless }

// The studio seen in the knob's reflections, by the elevation of the
// reflected ray (0 straight down, 0.5 the horizon, 1 straight up): the brown
// face of the pedal below, a grey card low around the set that the steep
// flutes pick up, a bright ring band that draws the rounded edges, and a dark
// ceiling with a faint round glow that the crowned top spreads into a sheen.
sphere {
  0, 20000
  hollow
  texture {
    pigment {
      gradient y
      color_map {
        [0.000 rgb <0.040, 0.015, 0.008>]
        [0.180 rgb <0.050, 0.019, 0.010>]
        [0.300 rgb <0.22, 0.21, 0.20>]
        [0.400 rgb <0.26, 0.25, 0.24>]
        [0.480 rgb <0.45, 0.44, 0.42>]
        [0.580 rgb <2.5, 2.4, 2.3>]
        [0.680 rgb <7.0, 6.8, 6.5>]
        [0.760 rgb <3.6, 3.5, 3.3>]
        [0.860 rgb <1.0, 0.96, 0.92>]
        [0.930 rgb <0.30, 0.29, 0.28>]
        [0.968 rgb <1.40, 1.35, 1.30>]
        [0.988 rgb <0.45, 0.43, 0.42>]
        [1.000 rgb <0.12, 0.115, 0.11>]
      }
      scale 40000
      translate -y * 20000
    }
    finish { ambient 0 diffuse 0 emission 1 }
  }
  no_image
  no_shadow
}

// ------------------------------------------------------------------- object

intersection {
  isosurface {
    function { Body(x, y, z) }
    contained_by { box { <-Rim - 1, 0.01, -Rim - 1>, <Rim + 1, Top + 1, Rim + 1> } }
    accuracy 0.0005
    max_gradient 6
  }
  cylinder { <0, -1, 0>, <0, Top + 2, 0>, Rim }
  texture { BodyTexture }
  interior { ior 1.5 }
}
