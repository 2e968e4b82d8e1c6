/*
 * Turns the user's map choices into the options an export runs with, and keeps them as text
 * between starts. One table, SettingsKeys, drives both directions of the key file:
 * ReadStudioSettings splits the text into entries and hands them to the matching key's reader, and
 * WriteStudioSettings walks the same table to print them back. A value that cannot be read leaves
 * the setting as it was, so LoadStudioSettings always returns usable settings, with a note when it
 * had to ignore the file. For an export, OptionsFor asks MapKindFor whether the map is full or
 * fitted before it sets any fit limit. The constant key table, built on first use, is the only
 * state kept between calls.
 */
#include "studio/studio_choices.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/option_table.h"
#include "app/output_files.h"
#include "app/outcome_messages.h"
#include "app/output_texts.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The word the studio shows and keeps for no alpha output, the option left
// out.
constexpr std::u16string_view kNoAlphaWord = u"none";

// Compared whole with a trimmed line when reading and printed as it stands when writing, so the
// two cannot drift apart.
constexpr char kGroup[] = "[studio]";

// The result is a view into the caller's text, so it lives no longer than that text. A carriage
// return is dropped at the end only, which lets a file with CRLF line ends read like one with LF.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Takes the exact lower-case words that SwitchText writes. Anything else gives nothing, and the
// callers then keep the value they had.
std::optional<bool> SwitchOf(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// A key file escapes a line break, a tab and the backslash itself.
std::string Escaped(std::string_view value) {
  std::string escaped;
  // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none of them can match a case here. The line breaks have to go because the reader
  // ends an entry at the first one.
  for (const char byte : value) {
    switch (byte) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped.push_back(byte);
    }
  }
  return escaped;
}

// The inverse of Escaped. A folder C:\new is stored as C:\\new; the first backslash takes the
// second with it, so the n stays a letter and does not become a line break. An unknown escape or a
// lone backslash at the end refuses the whole value instead of returning part of it.
std::optional<std::string> Unescaped(std::string_view value) {
  std::string plain;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') {
      plain.push_back(value[at]);
      continue;
    }
    // Steps onto the letter after the backslash; the loop's own increment then steps past it.
    if (++at == value.size()) return std::nullopt;
    switch (value[at]) {
      case '\\': plain.push_back('\\'); break;
      case 'n': plain.push_back('\n'); break;
      case 'r': plain.push_back('\r'); break;
      case 't': plain.push_back('\t'); break;
      default: return std::nullopt;
    }
  }
  return plain;
}

std::string SwitchText(bool on) { return on ? "true" : "false"; }

std::string Utf8Of(std::u16string_view text) { return Utf8FromText(Text(text)); }

// The value read as the option `option` reads it from the command line, by
// the parser of its kind and within its limits; nothing when it cannot be.
std::optional<OptionValue> OptionValueOf(OptionId option, std::string_view value) {
  // The parser needs a place for its problem text. It is dropped here, since the callers only need
  // to know whether there is a value.
  Text problem;
  return ParseOptionValue(OptionRowOf(option), Text(), TextFromUtf8(std::string(value)), problem);
}

// Value has to be the type the option's parser produces: std::get throws on any other alternative,
// so a key's reader must name the type that matches its option.
template <typename Value>
std::optional<Value> OptionValueOf(OptionId option, std::string_view value) {
  // Without an explicit template argument Value cannot be deduced, so this calls the plain
  // overload above and not itself.
  const std::optional<OptionValue> read = OptionValueOf(option, value);
  if (!read) return std::nullopt;
  return std::get<Value>(*read);
}

// One key of the file: how its value is read into the settings, and the
// value written from them (nothing: no line). A key that keeps the choice
// of one of huestrip-cli's options is that option's studio key in the
// option table, and its value is read with that option's parser, so that
// the file takes no value the command line would refuse.
struct SettingsKey {
  std::string key;
  // Must leave the settings untouched when it cannot use the value; that is what keeps the default
  // for a damaged key. Both members are plain function pointers, so the lambdas in the table may
  // not capture anything.
  void (*read)(std::string_view value, StudioSettings& settings);
  std::optional<std::string> (*write)(const StudioSettings& settings);
};

std::string KeyOf(OptionId option) { return std::string(OptionRowOf(option).studioKey); }

// The keys in the order the file lists them.
const std::vector<SettingsKey>& SettingsKeys() {
  // Built once, on the first call, and never changed, so the returned reference stays valid for
  // later callers. A new setting needs a single entry here to be both read and written.
  static const std::vector<SettingsKey> keys = {
      {"line",
       [](std::string_view value, StudioSettings& settings) {
         // A word that matches none of the three falls through and changes nothing.
         if (value == "row") settings.choices.line = SampleLine::row;
         if (value == "column") settings.choices.line = SampleLine::column;
         if (value == "straight") settings.choices.line = SampleLine::straight;
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         const SampleLine line = settings.choices.line;
         return line == SampleLine::column ? "column" : line == SampleLine::straight ? "straight" : "row";
       }},
      {KeyOf(OptionId::line),
       [](std::string_view value, StudioSettings& settings) {
         using Ends = std::array<std::int64_t, 4>;
         // The four ends are replaced together or not at all, so a half-readable value cannot mix
         // old and new ends.
         settings.choices.ends = OptionValueOf<Ends>(OptionId::line, value).value_or(settings.choices.ends);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(LineEndsText(settings.choices.ends));
       }},
      {"map",
       [](std::string_view value, StudioSettings& settings) {
         if (value == "full") settings.choices.map = MapKind::full;
         if (value == "fitted") settings.choices.map = MapKind::fitted;
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         // No line is written while the user has not chosen, so the next start finds the choice
         // still open and MapKindFor goes on deciding by line length. Writing the kind currently
         // in force would turn it into a fixed choice.
         if (!settings.choices.map) return std::nullopt;
         return *settings.choices.map == MapKind::full ? "full" : "fitted";
       }},
      {"tolerance-on",
       [](std::string_view value, StudioSettings& settings) {
         settings.choices.toleranceOn = SwitchOf(value).value_or(settings.choices.toleranceOn);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> { return SwitchText(settings.choices.toleranceOn); }},
      {KeyOf(OptionId::tolerance),
       [](std::string_view value, StudioSettings& settings) {
         // The parser checks the option's limits, then the clamp brings the value to the studio's
         // step: 2.34 in the file becomes 2.3. Writing with one decimal therefore loses nothing on
         // the next round.
         if (const auto tolerance = OptionValueOf<double>(OptionId::tolerance, value))
           settings.choices.tolerance = ClampTolerance(*tolerance);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(FormatFixed(settings.choices.tolerance, 1));
       }},
      {"delta-e-on",
       [](std::string_view value, StudioSettings& settings) {
         settings.choices.deltaEOn = SwitchOf(value).value_or(settings.choices.deltaEOn);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> { return SwitchText(settings.choices.deltaEOn); }},
      {KeyOf(OptionId::deltaE),
       [](std::string_view value, StudioSettings& settings) {
         if (const auto deltaE = OptionValueOf<double>(OptionId::deltaE, value)) settings.choices.deltaE = ClampDeltaE(*deltaE);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(FormatFixed(settings.choices.deltaE, 1));
       }},
      {"entries-on",
       [](std::string_view value, StudioSettings& settings) {
         settings.choices.entriesOn = SwitchOf(value).value_or(settings.choices.entriesOn);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> { return SwitchText(settings.choices.entriesOn); }},
      {KeyOf(OptionId::entries),
       [](std::string_view value, StudioSettings& settings) {
         if (const auto entries = OptionValueOf<std::int64_t>(OptionId::entries, value))
           settings.choices.entries = ClampEntries(*entries);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(FormatInteger(settings.choices.entries));
       }},
      {KeyOf(OptionId::srgb),
       [](std::string_view value, StudioSettings& settings) {
         if (const auto on = SwitchOf(value)) settings.choices.colourSpace = *on ? ColourSpace::srgb : ColourSpace::plain;
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return SwitchText(settings.choices.colourSpace == ColourSpace::srgb);
       }},
      // "none" stands for the option left out.
      {KeyOf(OptionId::alpha),
       [](std::string_view value, StudioSettings& settings) {
         // The word for no output is tested by itself because it stands for no option at all; the
         // words the option does take go through its parser on the next line.
         if (value == Utf8Of(kNoAlphaWord)) settings.choices.alpha = AlphaOutput::none;
         if (const auto word = OptionValueOf<Text>(OptionId::alpha, value)) settings.choices.alpha = AlphaOfWord(*word);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         // WordOfAlpha is asked only for an actual output, never for none.
         return Utf8Of(settings.choices.alpha == AlphaOutput::none ? kNoAlphaWord : WordOfAlpha(settings.choices.alpha));
       }},
      {KeyOf(OptionId::band),
       [](std::string_view value, StudioSettings& settings) {
         if (const auto band = OptionValueOf<std::int64_t>(OptionId::band, value)) settings.choices.band = ClampBand(*band);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(FormatInteger(settings.choices.band));
       }},
      {KeyOf(OptionId::decimals),
       [](std::string_view value, StudioSettings& settings) {
         if (const auto decimals = OptionValueOf<std::int64_t>(OptionId::decimals, value))
           settings.choices.decimals = static_cast<int>(*decimals);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8FromText(FormatInteger(settings.choices.decimals));
       }},
      {KeyOf(OptionId::icc),
       [](std::string_view value, StudioSettings& settings) {
         settings.choices.colourProfile = SwitchOf(value).value_or(settings.choices.colourProfile);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> { return SwitchText(settings.choices.colourProfile); }},
      // One program, where --format takes a list of them.
      {KeyOf(OptionId::format),
       [](std::string_view value, StudioSettings& settings) {
         // Looks the name up directly instead of using the option's parser, since a single program
         // is kept here. An unknown name leaves the format alone.
         if (const std::optional<OutputFormat> format = FormatNamed(TextFromUtf8(std::string(value))))
           settings.choices.format = *format;
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Utf8Of(FormatSpecOf(settings.choices.format).name);
       }},
      {KeyOf(OptionId::name),
       [](std::string_view value, StudioSettings& settings) {
         // The escapes have to be undone before the option's parser judges the name, so that it
         // sees the text the user typed. Failing either step keeps the earlier name.
         const std::optional<std::string> name = Unescaped(value);
         if (!name) return;
         if (const auto declared = OptionValueOf<Text>(OptionId::name, *name)) settings.choices.name = *declared;
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Escaped(Utf8FromText(settings.choices.name));
       }},
      // Empty for the picture's own folder, which --output-dir has no value
      // for; the bytes of the file system's name.
      {KeyOf(OptionId::outputDir),
       [](std::string_view value, StudioSettings& settings) {
         // An empty value is accepted and clears the folder. No option parser is involved, so any
         // text that unescapes is taken.
         if (const std::optional<std::string> path = Unescaped(value)) settings.choices.outputFolder = TextFromUtf8(*path);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> {
         return Escaped(FileSystemBytes(settings.choices.outputFolder));
       }},
      {"last-folder",
       [](std::string_view value, StudioSettings& settings) {
         // Kept beside the choices, not in them, so it affects neither SameMap nor OptionsFor.
         if (const std::optional<std::string> path = Unescaped(value)) settings.lastFolder = TextFromUtf8(*path);
       },
       [](const StudioSettings& settings) -> std::optional<std::string> { return Escaped(FileSystemBytes(settings.lastFolder)); }},
  };
  return keys;
}

// An unknown key is passed over in silence. The readers set separate fields, so the order of
// different keys does not matter; for a repeated key the last readable value wins: line=row and
// then line=column gives column, but line=row and then line=zigzag stays row.
void ApplyKey(std::string_view key, std::string_view value, StudioSettings& settings) {
  for (const SettingsKey& known : SettingsKeys())
    if (key == known.key) return known.read(value, settings);
}

}  // namespace

// The ends count only for a straight line, as OptionsFor ignores them otherwise; two row choices
// with different leftover ends are the same map. The line's index and length are not part of the
// choices, so a caller must compare those itself. A new field that affects the map has to be added
// here.
bool SameMap(const StudioChoices& a, const StudioChoices& b) {
  return a.line == b.line && (a.line != SampleLine::straight || a.ends == b.ends) && a.map == b.map && a.toleranceOn == b.toleranceOn && a.tolerance == b.tolerance &&
         a.deltaEOn == b.deltaEOn && a.deltaE == b.deltaE && a.entriesOn == b.entriesOn && a.entries == b.entries && a.colourSpace == b.colourSpace && a.alpha == b.alpha &&
         a.band == b.band && a.decimals == b.decimals && a.colourProfile == b.colourProfile && a.format == b.format;
}

// An empty result means there is no objection, and OptionsFor relies on that to decide whether to
// pass the name on.
Text NameProblem(const StudioChoices& choices) {
  if (choices.name.empty() || IsDeclaredNameAllowed(choices.name)) return Text();
  return u"The name \u201c" + choices.name + u"\u201d is not allowed: " + DeclaredNameRuleText();
}

MapKind MapKindFor(const StudioChoices& choices, std::int64_t length) {
  // The program's hard limit comes first and overrides even an explicit choice of the full map.
  // Only then does the user's choice count, and the length rule for POV-Ray last: with nothing
  // chosen, 256 pixels still get the full map and 257 are fitted.
  const std::optional<std::int64_t> most = FormatSpecOf(choices.format).mostEntries;
  if (most && length > *most) return MapKind::fitted;
  if (choices.map) return *choices.map;
  return choices.format == OutputFormat::pov && length > kPovRay37Entries ? MapKind::fitted : MapKind::full;
}

ExportOptions OptionsFor(const StudioChoices& choices, std::int64_t index, std::int64_t length, PathRules rules) {
  ExportOptions options;
  options.pathRules = rules;
  options.colourSpace = choices.colourSpace;
  options.alpha = choices.alpha;
  options.sample.line = choices.line;
  // Only one of the two is set: a straight line is given by its ends and leaves the index at its
  // default, while a row or column does the reverse.
  if (choices.line == SampleLine::straight) {
    options.sample.ends = choices.ends;
  } else {
    options.sample.index = index;
  }
  // Clamped again here, because the fields of StudioChoices can be set without passing through the
  // clamp functions.
  options.sample.band = ClampBand(choices.band);
  options.channelDecimals = ClampDecimals(choices.decimals);
  options.applyColourProfile = choices.colourProfile;
  if (NameProblem(choices).empty()) options.name = choices.name;
  if (!choices.outputFolder.empty()) options.outputFolder = OutputFolderText(choices.outputFolder, rules);
  options.formats = FormatSet::Of({choices.format});
  // For a full map the fit options stay at their defaults.
  if (MapKindFor(choices, length) == MapKind::fitted) {
    // The tolerance, colour difference and count switches apply only when the user chose a fitted
    // map. With nothing chosen, a POV-Ray line of 400 pixels comes out fitted and goes to the
    // branch below, which caps it at 256 entries whatever the switches say. An empty choice
    // compares unequal to fitted, so it needs no test of its own.
    if (choices.map == MapKind::fitted) {
      if (choices.toleranceOn) options.fit.tolerance = choices.tolerance;
      if (choices.deltaEOn) options.fit.deltaE = choices.deltaE;
      if (choices.entriesOn) options.fit.entries = choices.entries;
    } else if (choices.format == OutputFormat::pov) {
      options.fit.entries = kPovRay37Entries;
    }
    // Otherwise the program's own limit holds the fit, as it does for
    // huestrip-cli without a fit option.
  }
  return options;
}

// The slider's and the fields' ranges are the options' own, in the steps
// the studio keeps; the most a count keeps is the studio's.
double ClampTolerance(double tolerance) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends up at 0
  // along with negative values.
  if (!(tolerance > 0)) return 0;
  // Rounds to tenths before capping: 2.34 becomes 23.4, then 23, then 2.3. The option's row must
  // have an upper limit, as it is read without a check.
  return std::min(*OptionRowOf(OptionId::tolerance).limits.most, std::round(tolerance * 10) / 10);
}

double ClampDeltaE(double deltaE) {
  // The lowest step is 0.1 and not 0, because the difference has to stay above zero: 0.04 gives
  // 0.1, where plain rounding would give 0. NaN takes this path too.
  if (!(deltaE > 0.1)) return 0.1;
  return std::min(*OptionRowOf(OptionId::deltaE).limits.most, std::round(deltaE * 10) / 10);
}

namespace {

std::int64_t ClampCount(OptionId option, std::int64_t count) {
  // The option's own limits apply, with kMostStudioCount standing in where it has no upper one.
  // The lower limit must not exceed the upper, or std::clamp has no defined result.
  const NumberLimits& limits = OptionRowOf(option).limits;
  return std::clamp<std::int64_t>(count, static_cast<std::int64_t>(limits.least),
                                  static_cast<std::int64_t>(limits.most.value_or(kMostStudioCount)));
}

}  // namespace

std::int64_t ClampEntries(std::int64_t entries) { return ClampCount(OptionId::entries, entries); }

// A band wider than any picture is cut at its edges like any other.
std::int64_t ClampBand(std::int64_t band) { return ClampCount(OptionId::band, band); }

int ClampDecimals(int decimals) { return static_cast<int>(ClampCount(OptionId::decimals, decimals)); }

std::vector<AlphaChoice> AlphaChoices() {
  // No output goes first, which makes 0 its index; AlphaChoiceIndex falls back on that. The rest
  // follow the option table's order.
  std::vector<AlphaChoice> choices{{AlphaOutput::none, Text(kNoAlphaWord)}};
  for (const ChoiceWord& word : OptionRowOf(OptionId::alpha).choices)
    choices.push_back({AlphaOfWord(word.word), Text(word.word)});
  return choices;
}

int AlphaChoiceIndex(AlphaOutput alpha) {
  const std::vector<AlphaChoice> choices = AlphaChoices();
  for (std::size_t at = 0; at < choices.size(); ++at)
    if (choices[at].alpha == alpha) return static_cast<int>(at);
  return 0;
}

AlphaOutput AlphaAtChoice(int index) {
  // Builds the same list as AlphaChoiceIndex, so the two functions agree on positions. The test
  // for a negative index has to come before the cast to an unsigned size, where -1 would turn into
  // a huge number.
  const std::vector<AlphaChoice> choices = AlphaChoices();
  return index >= 0 && index < static_cast<int>(choices.size()) ? choices[static_cast<std::size_t>(index)].alpha
                                                                : AlphaOutput::none;
}

StudioSettings ReadStudioSettings(std::string_view keyFile) {
  StudioSettings settings;
  bool inGroup = false;
  while (!keyFile.empty()) {
    const std::size_t end = keyFile.find('\n');
    // Without a final line break, end is npos and the entry is all the text that remains. The
    // entry stays valid after the next line, which moves only the start of keyFile and not the
    // bytes.
    std::string_view entry = Trimmed(keyFile.substr(0, end));
    keyFile.remove_prefix(end == std::string_view::npos ? keyFile.size() : end + 1);
    if (entry.empty() || entry.front() == '#') continue;
    if (entry.front() == '[') {
      // Any other group header switches reading off until the studio's own comes again; keys ahead
      // of the first header are ignored as well.
      inGroup = entry == kGroup;
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them: last-folder=a=b gives
    // the value a=b.
    const std::size_t equals = entry.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    ApplyKey(Trimmed(entry.substr(0, equals)), Trimmed(entry.substr(equals + 1)), settings);
  }
  return settings;
}

std::string WriteStudioSettings(const StudioSettings& settings) {
  std::string file = "# huestrip-studio's remembered choices\n";
  file += kGroup;
  file += "\n";
  // Values go out as the table returns them, so an entry whose text could hold a line break must
  // escape it itself, as the name and folder entries do.
  for (const SettingsKey& key : SettingsKeys())
    if (const std::optional<std::string> value = key.write(settings)) file += key.key + "=" + *value + "\n";
  return file;
}

SettingsLoad LoadStudioSettings(const Text& path, FileSystem& files) {
  SettingsLoad load;
  const InputOpening opened = files.OpenInput(path);
  // Returns a copy of load with the note filled in. It is called only before the settings are
  // read, so an ignored file always comes with the defaults.
  const auto ignored = [&](const Text& reason) {
    load.note = u"huestrip-studio: the settings file " + path + u" is ignored: " + reason;
    return load;
  };
  if (opened.file == nullptr) {
    // No file yet is the normal state on a first start and gives the defaults without a note.
    if (opened.problem == ReadProblem::noSuchFile) return load;
    return ignored(ReadProblemText(opened.problem));
  }
  // Checked before the buffer is allocated, so the file's size cannot demand more memory than the
  // limit. A file of exactly 65536 bytes is still read.
  if (opened.file->Size() > kLargestSettingsFile) return ignored(u"it is larger than 64 KiB");
  std::string text(static_cast<std::size_t>(opened.file->Size()), '\0');
  const std::optional<std::uint64_t> read = opened.file->ReadAt(0, std::as_writable_bytes(std::span(text)));
  if (!read) return ignored(ReadProblemText(ReadProblem::readFailed));
  // The read may deliver fewer bytes than the size announced. Cutting the buffer to what arrived
  // keeps its leftover zero bytes from being parsed as part of the last entry.
  text.resize(static_cast<std::size_t>(*read));
  load.settings = ReadStudioSettings(text);
  return load;
}

}  // namespace huestrip
