#pragma once

// Why a file could not be written or read: the reasons the system services
// give, small enough for every caller that only passes them on.

namespace huestrip {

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
  failed,
};

// Why a file could not be read whole.
enum class ReadProblem {
  none,
  noSuchFile,
  noPermission,
  pathTooLong,  // the path or one of its names beyond the system's limit
  inUse,      // held open for writing elsewhere
  notAFile,   // a folder or another kind of object
  tooLarge,   // no memory for its bytes
  readFailed,
};

}  // namespace huestrip
