#include "platform/process_frame.h"

#include <clocale>

namespace huestrip {

void StartUp() {
  // Everything from the user's settings (the narrow encoding of the output
  // files among them) except the numeric conventions: numbers always get a
  // full stop.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace huestrip
