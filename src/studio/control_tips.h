// The tips that both studio windows show over their controls: what a
// control does, in the window's words, so that the two windows say the
// same.

#pragma once

#include "text/text.h"

namespace huestrip {

enum class ControlTip { program, lineEnds, deltaE, band, decimals, colourProfile, name };

Text ControlTipText(ControlTip tip);

// The grey text that an empty field shows.
Text LineEndsPlaceholder();
Text NamePlaceholder();

}  // namespace huestrip
