#pragma once

namespace huestrip {

// Adds the PNG decoder, which drives libpng, to the decoder list.
void RegisterPngDecoder();

}  // namespace huestrip
