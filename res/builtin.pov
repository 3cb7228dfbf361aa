// tolva built-in picture: a small tropical island in the late afternoon.
//
// A sandy island with a grassy hill, a red-and-white lighthouse, two palm
// trees, a parasol and two beach balls sits on a rippled turquoise sea.
// A sailing boat and three buoys float nearby and two gulls glide
// overhead, under a sky that fades from deep blue to a warm horizon with
// a few soft clouds, lit by a low warm sun.
//
// Self-contained: no include files.  res/builtin.sh renders it and makes
// res/builtin.jpg and res/icon.png.  By hand (POV-Ray 3.7, no display
// needed):
//
//   povray +Ibuiltin.pov +Obuiltin.png +W384 +H307 +A0.3 +FN -D +WT2
//
// The main view is framed for 384 x 307 (aspect 1.25).  Declaring Icon=1
// (povray ... Declare=Icon=1 +W128 +H128) gives a square close-up of the
// island instead, used for the program icon.

#version 3.7;

global_settings {
  assumed_gamma 1.0
  max_trace_level 6
}

// ---------------------------------------------------------------- camera
#ifndef (Icon) #declare Icon = 0; #end
#if (Icon)
camera {
  location  <1.7, 1.7, -4.0>
  look_at   <1.8, 1.55, 3.5>
  right     x
  angle     38
}
#else
camera {
  location  <0.2, 2.1, -9.0>
  look_at   <0.7, 1.35, 2.0>
  right     x * 384 / 307
  angle     46
}
#end

// ---------------------------------------------------------------- lights
// Low warm sun from the left, made slightly soft with a small area light.
light_source {
  <-60, 38, -25>
  color rgb <1.00, 0.90, 0.74> * 1.25
  area_light <5, 0, 0>, <0, 5, 0>, 5, 5
  adaptive 1
}
// Cool, shadowless fill from the sky side.
light_source {
  <30, 25, -40>
  color rgb <0.30, 0.38, 0.50>
  shadowless
}

// ---------------------------------------------------------------- sky
sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.00 color rgb <1.00, 0.74, 0.50>]
      [0.05 color rgb <0.98, 0.82, 0.62>]
      [0.16 color rgb <0.55, 0.72, 0.92>]
      [0.40 color rgb <0.20, 0.42, 0.80>]
      [1.00 color rgb <0.07, 0.16, 0.48>]
    }
  }
  // Soft, wispy clouds, thicker near the horizon.
  pigment {
    bozo
    turbulence 0.65
    octaves 6
    omega 0.55
    lambda 2.2
    color_map {
      [0.00 color rgbt <1, 1, 1, 1>]
      [0.52 color rgbt <1, 1, 1, 1>]
      [0.66 color rgbt <1.00, 0.96, 0.92, 0.45>]
      [0.85 color rgbt <1.00, 0.93, 0.88, 0.15>]
      [1.00 color rgbt <0.96, 0.86, 0.84, 0.05>]
    }
    scale <0.45, 0.08, 0.45>
    translate <0.2, 0, 0.3>
  }
}

// ---------------------------------------------------------------- sea
plane {
  y, 0
  texture {
    pigment {
      gradient z
      color_map {
        [0.0 color rgb <0.01, 0.30, 0.42>]
        [1.0 color rgb <0.02, 0.14, 0.32>]
      }
      scale 90
      translate -8 * z
    }
    normal {
      waves 0.22
      frequency 1.4
      turbulence 0.55
      scale <2.2, 1, 0.9>
    }
    finish {
      ambient 0
      diffuse 0.55
      specular 0.55
      roughness 0.008
      reflection { 0.05, 0.45 fresnel on }
    }
  }
  interior { ior 1.33 }
}

// Shallow lagoon: a pale turquoise ring around the island.
disc {
  <0.8, 0.004, 2.0>, y, 6.8
  texture {
    pigment {
      onion
      color_map {
        [0.00 color rgbt <0.45, 0.90, 0.82, 0.00>]
        [0.60 color rgbt <0.18, 0.72, 0.74, 0.35>]
        [1.00 color rgbt <0.05, 0.50, 0.60, 1.00>]
      }
      scale 6.8
      translate <0.8, 0, 2.0>
    }
    normal { bumps 0.18 scale <0.6, 1, 0.25> }
    finish {
      ambient 0
      diffuse 0.6
      specular 0.5
      roughness 0.01
    }
  }
  scale <1, 1, 0.55>
  translate <0, 0, 0.9>
  no_shadow
}

// ---------------------------------------------------------------- island
#declare Sand = texture {
  pigment {
    granite
    color_map {
      [0.0 color rgb <0.96, 0.84, 0.58>]
      [0.6 color rgb <0.93, 0.78, 0.50>]
      [1.0 color rgb <0.86, 0.68, 0.42>]
    }
    scale 0.6
  }
  normal { granite 0.15 scale 0.05 }
  finish { ambient 0.06 diffuse 0.8 }
}

#declare Grass = texture {
  pigment {
    bozo
    turbulence 0.6
    color_map {
      [0.0 color rgb <0.16, 0.48, 0.12>]
      [0.5 color rgb <0.30, 0.62, 0.16>]
      [1.0 color rgb <0.48, 0.70, 0.20>]
    }
    scale 0.35
  }
  normal { bumps 0.5 scale 0.08 }
  finish { ambient 0.05 diffuse 0.8 }
}

// Beach: a flattened sphere just breaking the surface.
sphere {
  0, 1
  scale <4.6, 0.42, 2.6>
  translate <0.8, -0.08, 2.6>
  texture { Sand }
}

// Grassy hill; the grass gives way to sand near the water line.
sphere {
  0, 1
  scale <2.9, 1.05, 1.8>
  translate <1.6, -0.05, 3.3>
  texture {
    gradient y
    texture_map {
      [0.00 Sand]
      [0.30 Sand]
      [0.42 Grass]
      [1.00 Grass]
    }
    scale 1.0
    translate -0.05 * y
    warp { turbulence 0.08 }
  }
}

// A few rocks along the shore.
#declare Rock = texture {
  pigment {
    granite
    color_map {
      [0.0 color rgb <0.42, 0.40, 0.40>]
      [0.5 color rgb <0.55, 0.52, 0.50>]
      [1.0 color rgb <0.32, 0.30, 0.32>]
    }
    scale 0.3
  }
  normal { wrinkles 0.6 scale 0.1 }
  finish { ambient 0.05 diffuse 0.75 specular 0.1 }
}
blob {
  threshold 0.5
  sphere { <-3.10, 0.05, 1.90>, 0.55, 1 }
  sphere { <-2.75, 0.00, 2.15>, 0.45, 1 }
  sphere { <-3.35, 0.00, 2.35>, 0.40, 1 }
  sphere { < 4.75, 0.05, 2.40>, 0.50, 1 }
  sphere { < 5.05, 0.00, 2.70>, 0.42, 1 }
  texture { Rock }
}

// ---------------------------------------------------------------- lighthouse
#declare LH_X = 3.1;
#declare LH_Z = 3.8;
#declare LH_Base = 0.85;
union {
  // Striped tower, slightly tapered.
  cone {
    <0, 0, 0>, 0.34, <0, 2.1, 0>, 0.24
    texture {
      pigment {
        gradient y
        color_map {
          [0.0 color rgb <0.85, 0.08, 0.07>]
          [0.5 color rgb <0.85, 0.08, 0.07>]
          [0.5 color rgb <0.97, 0.96, 0.93>]
          [1.0 color rgb <0.97, 0.96, 0.93>]
        }
        scale 0.52
      }
      finish { ambient 0.06 diffuse 0.75 specular 0.25 roughness 0.05 }
    }
  }
  // Gallery.
  cylinder {
    <0, 2.08, 0>, <0, 2.16, 0>, 0.36
    pigment { color rgb <0.18, 0.18, 0.20> }
    finish { specular 0.3 }
  }
  // Lantern room with a warm glowing lamp.
  cylinder {
    <0, 2.16, 0>, <0, 2.46, 0>, 0.19
    texture {
      pigment { color rgb <1.0, 0.86, 0.45> }
      finish { emission 0.9 diffuse 0.3 }
    }
  }
  // Roof.
  cone {
    <0, 2.46, 0>, 0.27, <0, 2.78, 0>, 0.0
    pigment { color rgb <0.62, 0.06, 0.06> }
    finish { ambient 0.05 specular 0.4 roughness 0.03 }
  }
  sphere {
    <0, 2.80, 0>, 0.045
    pigment { color rgb <0.9, 0.75, 0.3> }
    finish { specular 0.6 metallic }
  }
  // Door.
  box {
    <-0.09, 0, -0.40>, <0.09, 0.34, 0>
    pigment { color rgb <0.25, 0.14, 0.08> }
    rotate -y * 20
  }
  translate <LH_X, LH_Base, LH_Z>
}

// ---------------------------------------------------------------- palm trees
#declare Trunk_Tex = texture {
  pigment {
    gradient y
    color_map {
      [0.0 color rgb <0.48, 0.34, 0.20>]
      [0.7 color rgb <0.58, 0.43, 0.26>]
      [1.0 color rgb <0.36, 0.25, 0.14>]
    }
    scale 0.14
  }
  finish { ambient 0.05 diffuse 0.8 }
}
#declare Leaf_Tex = texture {
  pigment {
    gradient x
    color_map {
      [0.0 color rgb <0.10, 0.40, 0.08>]
      [0.5 color rgb <0.26, 0.62, 0.12>]
      [1.0 color rgb <0.10, 0.40, 0.08>]
    }
    scale 0.3
    translate -0.15 * x
  }
  finish { ambient 0.07 diffuse 0.75 specular 0.15 }
}

// One frond: a drooping chain of flattened spheres, pointing along +x.
#declare Frond = union {
  #local I = 0;
  #local N = 22;
  #while (I < N)
    #local T = I / (N - 1);
    #local W = 0.20 * sin(pi * (0.15 + 0.85 * T));
    sphere {
      0, 1
      scale <0.10, 0.018, W + 0.02>
      translate <1.5 * T, -0.9 * T * T + 0.25 * T, 0>
    }
    #local I = I + 1;
  #end
  texture { Leaf_Tex }
}

// A palm: a curved trunk of stacked segments, a crown of fronds and a few
// coconuts.  Height H, lean direction given by the final rotation.
#macro Palm(H, Bend, Turn)
  union {
    #local Segs = 16;
    #local I = 0;
    #while (I < Segs)
      #local T = I / Segs;
      #local T2 = (I + 1) / Segs;
      cone {
        <Bend * T * T, H * T, 0>, 0.11 - 0.035 * T,
        <Bend * T2 * T2, H * T2, 0>, 0.11 - 0.035 * T2
        texture { Trunk_Tex }
      }
      sphere {
        <Bend * T2 * T2, H * T2, 0>, 0.12 - 0.035 * T2
        texture { Trunk_Tex }
      }
      #local I = I + 1;
    #end
    union {
      #local J = 0;
      #while (J < 9)
        object { Frond rotate z * (8 + 10 * mod(J, 2)) rotate y * (J * 40 + 13) }
        #local J = J + 1;
      #end
      #local K = 0;
      #while (K < 3)
        sphere {
          <0.13, -0.10, 0>, 0.075
          rotate y * (K * 120 + 30)
          pigment { color rgb <0.35, 0.22, 0.08> }
          finish { specular 0.3 roughness 0.05 }
        }
        #local K = K + 1;
      #end
      translate <Bend, H, 0>
    }
    rotate y * Turn
  }
#end

object { Palm(2.5, -0.55, 10)  translate <-0.6, 0.55, 2.7> }
object { Palm(2.0,  0.45, -30) translate < 0.4, 0.45, 3.2> }

// ---------------------------------------------------------------- beach
// Striped beach balls.
#macro Beach_Ball(C1, C2, R)
  sphere {
    0, R
    texture {
      pigment {
        radial
        frequency 3
        color_map {
          [0.00 color C1]
          [0.33 color C1]
          [0.33 color rgb <0.98, 0.98, 0.96>]
          [0.66 color rgb <0.98, 0.98, 0.96>]
          [0.66 color C2]
          [1.00 color C2]
        }
      }
      finish { ambient 0.06 diffuse 0.7 specular 0.6 roughness 0.01 }
    }
    rotate <25, 30, -15>
    translate y * R
  }
#end
object { Beach_Ball(rgb <0.90, 0.12, 0.10>, rgb <0.10, 0.30, 0.85>, 0.22) translate <-1.8, 0.27, 1.5> }
object { Beach_Ball(rgb <0.98, 0.78, 0.05>, rgb <0.55, 0.10, 0.65>, 0.17) translate <1.3, 0.30, 1.1> }

// A parasol.
union {
  cylinder { <0, 0, 0>, <0, 1.05, 0>, 0.025 pigment { color rgb 0.9 } }
  cone {
    <0, 0.92, 0>, 0.62, <0, 1.12, 0>, 0.02
    open
    texture {
      pigment {
        radial
        frequency 8
        color_map {
          [0.0 color rgb <1.00, 0.45, 0.05>]
          [0.5 color rgb <1.00, 0.45, 0.05>]
          [0.5 color rgb <0.99, 0.95, 0.85>]
          [1.0 color rgb <0.99, 0.95, 0.85>]
        }
      }
      finish { ambient 0.1 diffuse 0.75 }
    }
  }
  rotate z * 8
  translate <-0.2, 0.28, 1.6>
}

// ---------------------------------------------------------------- boat
union {
  // Hull: a squashed, cut sphere.
  intersection {
    sphere { 0, 1 scale <1.1, 0.32, 0.32> }
    plane { y, 0.08 }
    texture {
      pigment {
        gradient y
        color_map {
          [0.0 color rgb <0.08, 0.18, 0.45>]
          [0.6 color rgb <0.08, 0.18, 0.45>]
          [0.6 color rgb <0.95, 0.95, 0.92>]
          [1.0 color rgb <0.95, 0.95, 0.92>]
        }
        scale 0.4
        translate -0.32 * y
      }
      finish { ambient 0.06 diffuse 0.7 specular 0.5 roughness 0.02 }
    }
  }
  // Mast.
  cylinder {
    <0.1, 0, 0>, <0.1, 1.9, 0>, 0.025
    pigment { color rgb <0.55, 0.38, 0.22> }
  }
  // Main sail and jib: thin triangles.
  prism {
    linear_sweep linear_spline
    -0.01, 0.01, 4,
    <0.14, 0.18>, <0.95, 0.18>, <0.14, 1.85>, <0.14, 0.18>
    rotate -x * 90
    texture {
      pigment { color rgb <0.99, 0.97, 0.90> }
      finish { ambient 0.12 diffuse 0.8 }
    }
  }
  prism {
    linear_sweep linear_spline
    -0.01, 0.01, 4,
    <0.06, 0.20>, <-0.95, 0.12>, <0.06, 1.65>, <0.06, 0.20>
    rotate -x * 90
    texture {
      pigment { color rgb <0.95, 0.30, 0.20> }
      finish { ambient 0.1 diffuse 0.8 }
    }
  }
  rotate y * -25
  translate <-3.7, 0.0, 5.5>
}

// ---------------------------------------------------------------- buoys
#macro Buoy(C)
  union {
    sphere { 0, 0.16 scale <1, 0.8, 1> }
    cone { <0, 0.08, 0>, 0.08, <0, 0.34, 0>, 0.02 }
    texture {
      pigment { color C }
      finish { ambient 0.08 diffuse 0.7 specular 0.7 roughness 0.01 }
    }
  }
#end
object { Buoy(rgb <1.00, 0.55, 0.00>) translate <2.3, 0.0, -2.6> }
object { Buoy(rgb <0.95, 0.85, 0.05>) translate <-2.2, 0.0, -1.8> }
object { Buoy(rgb <0.80, 0.10, 0.45>) translate <5.8, 0.0, -0.6> }

// ---------------------------------------------------------------- gulls
// Two gulls gliding over the island: each wing a thin bent ellipsoid.
#declare Gull = union {
  sphere { 0, 1 scale <0.22, 0.018, 0.05> translate x * 0.2 rotate z * 18 }
  sphere { 0, 1 scale <0.22, 0.018, 0.05> translate -x * 0.2 rotate -z * 18 }
  sphere { 0, 1 scale <0.06, 0.04, 0.12> }
  pigment { color rgb <0.20, 0.20, 0.24> }
  finish { ambient 0.1 diffuse 0.6 }
  no_shadow
}
object { Gull scale 1.3 rotate <-20, 10, 5>  translate <-1.2, 4.3, 6.0> }
object { Gull scale 1.0 rotate <-15, -20, -8> translate < 0.6, 4.7, 8.0> }

// ---------------------------------------------------------------- distance
// Far hills on the horizon, hazy blue-violet.
#declare Far_Tex = texture {
  pigment { color rgb <0.42, 0.46, 0.66> }
  finish { ambient 0.25 diffuse 0.4 }
}
sphere { 0, 1 scale <28, 4.5, 8> translate <-45, -1.5, 95> texture { Far_Tex } }
sphere { 0, 1 scale <20, 3.0, 7> translate <-15, -1.0, 100> texture { Far_Tex } }
sphere { 0, 1 scale <30, 5.5, 9> translate < 48, -2.0, 110> texture { Far_Tex } }

// A thin, warm haze lying on the water: softens the far sea and the hills
// into the horizon while leaving the upper sky clear.
fog {
  fog_type   2
  distance   300
  fog_offset 0.1
  fog_alt    0.6
  color rgb <0.96, 0.84, 0.70>
}
