#pragma once

// What huestrip-cli's options change in an export. The defaults are the
// plain export: row 1 beside the picture, rgb colours, one colour-map entry
// a pixel.

#include <cstdint>
#include <optional>

#include "app/output_format.h"
#include "image/sample_choice.h"
#include "text/text.h"

namespace huestrip {

// How a path splits into its folder and its file name.
enum class PathRules {
  windows,  // "\" and "/" separate folders; "|" and quotes end the path
  posix,    // only "/" separates folders; every other unit is part of a name
};
// The rules of the system this is built for, as the build names them.
inline constexpr PathRules kSystemPathRules = PathRules::HUESTRIP_SYSTEM_PATH_RULES;

enum class ColourSpace {
  plain,  // rgb < >: POV-Ray takes the numbers as they stand
  srgb,   // srgb < >, and a scene that renders them as the picture shows them
};

enum class AlphaOutput {
  none,      // rgb < r, g, b >
  transmit,  // rgbt < r, g, b, 1 - alpha >
  filter,    // rgbf < r, g, b, 1 - alpha >
};

// A colour map with fewer entries than pixels. Neither value: the full map.
struct RampFitRequest {
  std::optional<double> tolerance;     // in 1/255 of a channel, 0 to 255
  std::optional<std::int64_t> entries;  // at most this many, 2 or more
  std::optional<double> deltaE;         // CIEDE2000, above 0 up to 100
};

inline constexpr int kPlainChannelDecimals = 3;
inline constexpr int kMostChannelDecimals = 6;

struct ExportOptions {
  PathRules pathRules = kSystemPathRules;
  ColourSpace colourSpace = ColourSpace::plain;
  AlphaOutput alpha = AlphaOutput::none;
  SampleChoice sample;
  Text outputFolder;  // empty: beside the picture; otherwise ends in a separator
  // Empty, or the folder that a relative picture and output folder are named
  // from, ending in a separator: the texts name the files from there (the
  // scene's include line takes the whole path), while the files are opened
  // by the names as given.
  Text workingFolder;
  RampFitRequest fit;
  // Decimals of every colour channel and of transmit and filter, 3 to 6;
  // above 3 a 16-bit picture keeps its 16 bits.
  int channelDecimals = kPlainChannelDecimals;
  // Whether a picture's own colour profile turns its colours into sRGB
  // before anything else is done with them.
  bool applyColourProfile = false;
  // The programs the export writes for; POV-Ray 3.7 alone by default.
  FormatSet formats;
  // POV-Ray 3.8's map of srgb colours blended in linear light, as 3.7 blends
  // it, instead of as the picture stores its values.
  bool linearLight = false;
  // The name the include files declare (CM_NAME, NAME_cnt_X, NAME_cnt_Y,
  // NAME), so that one scene can include several exports; empty: the names
  // of the plain export. IsDeclaredNameAllowed says which names do. The
  // other formats declare it too (an SVG gradient's id, a CSS property, a
  // GIMP gradient, a Blender material, a matplotlib colour map).
  Text name;
};

}  // namespace huestrip
