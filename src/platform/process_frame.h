#pragma once

namespace huestrip {

// Start-up shared by every front end: the user's locale with the neutral
// numeric conventions, then the decoders (BMP before PNG) and the registries.
void StartUp();

// Closes every file still open, pending bytes first, and frees every image
// still loaded. The caller then ends the process.
void ShutDown();

}  // namespace huestrip
