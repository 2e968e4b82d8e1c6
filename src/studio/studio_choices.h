#pragma once

// What the user chooses in the studio, each as huestrip-cli has it, and the
// key file that keeps the choices and the last folder between starts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_options.h"
#include "app/output_texts.h"
#include "app/typed_values.h"  // LineEndsText, which the windows show the ends with
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

enum class MapKind {
  full,    // one entry a pixel
  fitted,  // the entries a fit keeps within the tolerance and the count
};

struct StudioChoices {
  SampleLine line = SampleLine::row;
  // A straight line's ends x0, y0, x1, y1, as huestrip-cli --line takes them.
  std::array<std::int64_t, 4> ends{};
  // Nothing until the user chooses: a line longer than POV-Ray 3.7 takes is
  // then fitted to at most its 256 entries, and a shorter one gets the full
  // map, as huestrip-cli --entries 256 and huestrip-cli do.
  std::optional<MapKind> map;
  bool toleranceOn = false;
  double tolerance = 1.0;  // in 1/255 of a channel, 0 to 255 in steps of 0.1
  bool deltaEOn = false;
  double deltaE = 1.0;  // CIEDE2000, above 0 up to 100, in steps of 0.1
  bool entriesOn = true;
  std::int64_t entries = kPovRay37Entries;  // at most this many, 2 or more
  // POV-Ray 3.7's gamma-correct scene renders the map as the strips show it.
  ColourSpace colourSpace = ColourSpace::srgb;
  AlphaOutput alpha = AlphaOutput::none;
  Text outputFolder;  // empty: the picture's own folder
  Text name;          // the names the include files declare; empty: the plain export's
  std::int64_t band = 1;  // each sample the mean of this many lines across the line; 1: the line alone
  int decimals = kPlainChannelDecimals;  // of every channel, 3 to 6
  // The picture's own colour profile turns its colours into sRGB: the
  // studio shows a picture as its maker saw it unless told otherwise.
  bool colourProfile = true;
  // The program the map is for, as huestrip-cli --format names it: the
  // strips show the map as that program blends it, and Export writes its
  // files.
  OutputFormat format = OutputFormat::pov;
};

// Whether the two give the same colour map: the folder and the name do not
// change it.
bool SameMap(const StudioChoices& a, const StudioChoices& b);

// The map kind in force for a line of `length` pixels: always fitted for a
// program that takes fewer entries than the line has pixels.
MapKind MapKindFor(const StudioChoices& choices, std::int64_t length);

// The export options of huestrip-cli that these choices stand for, for a
// line of `length` pixels at `index`. The output folder gets the separator
// the path rules end a folder with; a name the include files cannot declare
// is left out (NameProblem says why).
ExportOptions OptionsFor(const StudioChoices& choices, std::int64_t index, std::int64_t length, PathRules rules);

// The tolerance as the slider and the typed value keep it: within 0 to 255,
// in steps of 0.1.
double ClampTolerance(double tolerance);
double ClampDeltaE(double deltaE);

// Why the name cannot be declared, or nothing when it can (or is empty).
Text NameProblem(const StudioChoices& choices);
// The most entries, lines of a band and the like a field of the studio takes.
inline constexpr std::int64_t kMostStudioCount = 1000000;
std::int64_t ClampEntries(std::int64_t entries);
std::int64_t ClampBand(std::int64_t band);
int ClampDecimals(int decimals);

// The alpha outputs the studio's list offers, in its order: none, the
// option left out, and then each word the option takes, as it spells them.
struct AlphaChoice {
  AlphaOutput alpha;
  Text word;
};
std::vector<AlphaChoice> AlphaChoices();
// The place in that list of an alpha output, and the alpha output at a
// place (none for a place outside it, as a list with nothing chosen).
int AlphaChoiceIndex(AlphaOutput alpha);
AlphaOutput AlphaAtChoice(int index);

struct StudioSettings {
  StudioChoices choices;
  Text lastFolder;  // where the open dialog starts; empty: nowhere remembered
};

// The key file's text (UTF-8, a [studio] group of key=value lines); a key
// that is missing, unknown or damaged keeps its default, so that a damaged
// file costs nothing but the remembered choices.
StudioSettings ReadStudioSettings(std::string_view keyFile);
std::string WriteStudioSettings(const StudioSettings& settings);

// The largest settings file read: the studio writes a few hundred bytes.
inline constexpr std::uint64_t kLargestSettingsFile = 64 * 1024;

struct SettingsLoad {
  StudioSettings settings;
  // For standard error: why the file was ignored; empty when it was read,
  // or when there is none yet.
  Text note;
};

// The settings in the file at `path`, opened through `files`, which opens
// only a regular file and never waits on anything else (a FIFO, a device);
// a file of more than kLargestSettingsFile bytes is ignored unread.
SettingsLoad LoadStudioSettings(const Text& path, FileSystem& files);

}  // namespace huestrip
