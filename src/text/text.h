#pragma once

#include <string>

namespace huestrip {

// Every text of the program is a sequence of UTF-16 code units. An absent
// text is simply the empty text.
using Text = std::u16string;

}  // namespace huestrip
