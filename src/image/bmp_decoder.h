#pragma once

namespace huestrip {

// Adds the BMP decoder to the decoder list.
void RegisterBmpDecoder();

}  // namespace huestrip
