/*
 * Fixed English wording for the studio's controls, picked by a switch over the control's
 * enumerator or returned whole for an empty field, with no state kept between calls.
 */
#include "studio/control_tips.h"

namespace huestrip {

Text ControlTipText(ControlTip tip) {
  switch (tip) {
    case ControlTip::program:
      // Adjacent literals join into one, so the space ending the first keeps "that" and
      // "program's" apart.
      return u"The program the map is for: the strips show it as that program blends it, and Export writes that "
             u"program's files";
    case ControlTip::lineEnds:
      return u"The straight line's ends X0,Y0,X1,Y1 in pixels from the top left; Enter takes them. On the picture, "
             u"press and drag to draw the line, or drag one of its ends";
    case ControlTip::deltaE:
      return u"Every pixel within this CIEDE2000 colour difference of the map (1 is barely visible)";
    case ControlTip::band:
      return u"Each colour the mean of this many lines across the line; 1 is the line alone";
    case ControlTip::decimals:
      return u"Decimals of every colour channel; above 3 a 16-bit picture keeps its 16 bits";
    case ControlTip::colourProfile:
      return u"The picture's own colour profile turns its colours into sRGB first";
    case ControlTip::name:
      return u"The name the include files declare: CM_NAME, NAME_cnt_X, NAME_cnt_Y and NAME";
  }
  // Every enumerator returns above, so only a value outside the enumeration gets this empty text.
  return Text();
}

// Same order of coordinates as the lineEnds tip spells out; the two change together.
Text LineEndsPlaceholder() { return u"X0,Y0,X1,Y1"; }

Text NamePlaceholder() { return u"CM_ and the file's name"; }

}  // namespace huestrip
