// An evening sky over the sea: examples/evening.png, which
// docs/make-readme-picture.sh renders for the top of the README. Its column
// 300 runs from the water up through a hill into the sky.
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 1.2, -10> look_at <0, 2.6, 0> angle 60 right x*image_width/image_height }
sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.00 srgb <0.99, 0.62, 0.30>]
      [0.06 srgb <0.96, 0.45, 0.36>]
      [0.16 srgb <0.72, 0.36, 0.52>]
      [0.32 srgb <0.33, 0.27, 0.55>]
      [0.60 srgb <0.10, 0.13, 0.36>]
      [1.00 srgb <0.03, 0.04, 0.16>]
    }
  }
}
// The sun, just above the horizon.
sphere { <-14, 3.2, 80>, 3.2 pigment { srgb <1, 0.86, 0.55> } finish { emission 1.2 diffuse 0 } no_shadow }
// Hills on the far shore.
#declare Hill = sphere { 0, 1 scale <30, 6, 10> }
union {
  object { Hill translate <-40, -2.5, 120> }
  object { Hill scale <1.2, 1.3, 1> translate <20, -3, 140> }
  object { Hill scale <0.8, 0.9, 1> translate <55, -2, 110> }
  pigment { srgb <0.12, 0.08, 0.16> } finish { ambient 0 diffuse 0.3 }
}
// The sea, mirroring the sky.
plane { y, 0
  pigment { srgb <0.02, 0.03, 0.08> }
  normal { bumps 0.15 scale <2, 0.3, 0.4> }
  finish { reflection { 0.2, 0.9 fresnel } ambient 0 diffuse 0.1 }
  interior { ior 1.33 }
}
light_source { <-14, 3.2, 80> srgb <1, 0.8, 0.6> }
