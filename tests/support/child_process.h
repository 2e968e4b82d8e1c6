#pragma once

#include <functional>

namespace huestrip {

// Runs `body` in a child process and gives its exit status, or 100 plus the
// number of the signal that ended it; for tests that change process-wide
// limits, the user or the locale, or that end the process.
int ExitStatusInChild(const std::function<int()>& body);

}  // namespace huestrip
