/*
 * Gives paths in the test's folder as Text, copied unit by unit.
 */
#include "test_folder.h"

namespace huestrip {

Text TestFolder::PathText(const std::wstring& name) const {
  const std::wstring path = Path(name).native();
  return Text(path.begin(), path.end());
}

}  // namespace huestrip
