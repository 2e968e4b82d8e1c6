#pragma once

namespace huestrip {

// Start-up shared by every front end: the user's locale, with the neutral
// numeric conventions.
void StartUp();

}  // namespace huestrip
