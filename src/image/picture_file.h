#pragma once

// The reading service the loader needs from the system: a picture file opened
// for reading and read piece by piece, so that no picture has to sit in
// memory whole. Each platform folder under src/platform/ implements it with
// its own system calls; nothing here names a platform type.

#include <cstddef>
#include <cstdint>

#include "system/file_problems.h"
#include "text/text.h"

namespace huestrip {

// An open picture file of the platform; 0 is no file.
using PictureFile = std::int64_t;

using PictureFileProblem = ReadProblem;

struct OpenedPicture {
  PictureFile file = 0;
  std::int64_t size = 0;  // bytes in the file when it was opened
  PictureFileProblem problem = PictureFileProblem::none;
};

// Opens a regular file for reading, sharing it only with readers. Anything
// but a regular file is refused at once, without waiting on it.
OpenedPicture OpenPictureFile(const Text& path);

struct PictureRead {
  std::int64_t count = 0;  // bytes read; fewer than asked only at the end of the file
  PictureFileProblem problem = PictureFileProblem::none;
};

// Reads up to `count` bytes at `offset` from the start of the file.
PictureRead ReadPictureFile(PictureFile file, std::int64_t offset, std::byte* destination, std::int64_t count);

void ClosePictureFile(PictureFile file);

}  // namespace huestrip
