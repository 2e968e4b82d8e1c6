#pragma once

// Why a file could not be read or written: the reasons the system services
// give, small enough for every caller that only passes them on.

namespace huestrip {

// Why a file could not be opened or read.
enum class ReadProblem {
  none,
  noSuchFile,
  noPermission,
  pathTooLong,  // the path or one of its names beyond the system's limit
  linkLoop,     // its symbolic links lead round in a loop
  inUse,        // held open for writing by another program
  notAFile,     // a folder, a FIFO, a device or another kind of object
  readFailed,
};

// Why a file could not be created, or not written whole.
enum class WriteProblem {
  none,
  noSuchFolder,
  noPermission,
  inUse,     // held open by another opening
  notAFile,  // a folder, a device or another kind of object
  diskFull,  // no room left, or the largest file the process may write
  nameTooLong,   // a name longer than its folder allows
  pathTooLong,   // the whole path beyond the system's limit
  linkLoop,      // symbolic links that lead round in a circle
  socket,        // a socket stands at the path
  isThePicture,  // the path leads to the picture being read
  othersLink,     // a symbolic link of another user in a shared folder (sticky, world-writable), not followed
  othersFile,     // a file of another user in a shared folder (sticky), which only its owner may replace
  keptWithTheOthers,  // left as it was, since another file of the same export could not be written
  failed,
};

}  // namespace huestrip
