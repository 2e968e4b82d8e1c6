/*
 * Runs the body in a forked child that leaves by _exit, skipping the exit handlers copied from its
 * parent.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace huestrip {

int ExitStatusInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace huestrip
