#background {.5}
#include "C:\maps\sunset_cm.inc"
#declare panel = intersection { plane { <0,0,1>, 0 } box { <0,0,-1>,<1,1,1>} } ;
object { panel texture { pigment { gradient y color_map { CM_sunset} } } finish { emission 1} translate <-.5,-.5,0> } 
camera { perspective location  <0, 0,-2.5> look_at <0,0,0> right x*image_width/image_height angle 70 } 
