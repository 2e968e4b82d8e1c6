#include "studio/studio_choices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "app/output_files.h"
#include "app/outcome_messages.h"
#include "app/output_texts.h"
#include "app/typed_values.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr char kGroup[] = "[studio]";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<double> NumberOf(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> IntegerOf(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> SwitchOf(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// A key file escapes a line break, a tab and the backslash itself.
std::string Escaped(std::string_view value) {
  std::string escaped;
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

std::optional<std::string> Unescaped(std::string_view value) {
  std::string plain;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') {
      plain.push_back(value[at]);
      continue;
    }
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

void ApplyKey(std::string_view key, std::string_view value, StudioSettings& settings) {
  StudioChoices& choices = settings.choices;
  if (key == "line") {
    if (value == "row") choices.line = SampleLine::row;
    if (value == "column") choices.line = SampleLine::column;
    if (value == "straight") choices.line = SampleLine::straight;
  } else if (key == "ends") {
    Text problem;
    if (const auto ends = ParseLineEnds(u"ends", TextFromUtf8(std::string(value)), problem)) choices.ends = *ends;
  } else if (key == "map") {
    if (value == "full") choices.map = MapKind::full;
    if (value == "fitted") choices.map = MapKind::fitted;
  } else if (key == "tolerance-on") {
    choices.toleranceOn = SwitchOf(value).value_or(choices.toleranceOn);
  } else if (key == "tolerance") {
    if (const auto number = NumberOf(value); number && *number >= 0 && *number <= 255)
      choices.tolerance = ClampTolerance(*number);
  } else if (key == "delta-e-on") {
    choices.deltaEOn = SwitchOf(value).value_or(choices.deltaEOn);
  } else if (key == "delta-e") {
    if (const auto number = NumberOf(value); number && *number > 0 && *number <= 100) choices.deltaE = ClampDeltaE(*number);
  } else if (key == "entries-on") {
    choices.entriesOn = SwitchOf(value).value_or(choices.entriesOn);
  } else if (key == "entries") {
    if (const auto number = IntegerOf(value); number && *number >= 2) choices.entries = ClampEntries(*number);
  } else if (key == "srgb") {
    if (const auto on = SwitchOf(value)) choices.colourSpace = *on ? ColourSpace::srgb : ColourSpace::plain;
  } else if (key == "alpha") {
    if (value == "none") choices.alpha = AlphaOutput::none;
    if (value == "transmit") choices.alpha = AlphaOutput::transmit;
    if (value == "filter") choices.alpha = AlphaOutput::filter;
  } else if (key == "band") {
    if (const auto number = IntegerOf(value); number && *number >= 1) choices.band = ClampBand(*number);
  } else if (key == "decimals") {
    if (const auto number = IntegerOf(value); number && *number >= kPlainChannelDecimals && *number <= kMostChannelDecimals)
      choices.decimals = static_cast<int>(*number);
  } else if (key == "colour-profile") {
    choices.colourProfile = SwitchOf(value).value_or(choices.colourProfile);
  } else if (key == "for") {
    if (const std::optional<OutputFormat> format = FormatNamed(TextFromUtf8(std::string(value)))) choices.format = *format;
  } else if (key == "name") {
    const std::optional<std::string> name = Unescaped(value);
    if (name && IsDeclaredNameAllowed(TextFromUtf8(*name))) choices.name = TextFromUtf8(*name);
  } else if (key == "output-folder" || key == "last-folder") {
    const std::optional<std::string> path = Unescaped(value);
    if (!path) return;
    (key == "output-folder" ? choices.outputFolder : settings.lastFolder) = TextFromUtf8(*path);
  }
}

const char* AlphaName(AlphaOutput alpha) {
  switch (alpha) {
    case AlphaOutput::none: return "none";
    case AlphaOutput::transmit: return "transmit";
    case AlphaOutput::filter: return "filter";
  }
  return "none";
}

}  // namespace

bool SameMap(const StudioChoices& a, const StudioChoices& b) {
  return a.line == b.line && (a.line != SampleLine::straight || a.ends == b.ends) && a.map == b.map && a.toleranceOn == b.toleranceOn && a.tolerance == b.tolerance &&
         a.deltaEOn == b.deltaEOn && a.deltaE == b.deltaE && a.entriesOn == b.entriesOn && a.entries == b.entries && a.colourSpace == b.colourSpace && a.alpha == b.alpha &&
         a.band == b.band && a.decimals == b.decimals && a.colourProfile == b.colourProfile && a.format == b.format;
}

Text NameProblem(const StudioChoices& choices) {
  if (choices.name.empty() || IsDeclaredNameAllowed(choices.name)) return Text();
  return u"The name \u201c" + choices.name + u"\u201d is not allowed: " + DeclaredNameRuleText();
}

MapKind MapKindFor(const StudioChoices& choices, std::int64_t length) {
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
  if (choices.line == SampleLine::straight) {
    options.sample.ends = choices.ends;
  } else {
    options.sample.index = index;
  }
  options.sample.band = ClampBand(choices.band);
  options.channelDecimals = ClampDecimals(choices.decimals);
  options.applyColourProfile = choices.colourProfile;
  if (NameProblem(choices).empty()) options.name = choices.name;
  if (!choices.outputFolder.empty()) options.outputFolder = OutputFolderText(choices.outputFolder, rules);
  options.formats = FormatSet::Of({choices.format});
  if (MapKindFor(choices, length) == MapKind::fitted) {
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

double ClampTolerance(double tolerance) {
  if (!(tolerance > 0)) return 0;
  return std::min(255.0, std::round(tolerance * 10) / 10);
}

double ClampDeltaE(double deltaE) {
  if (!(deltaE > 0.1)) return 0.1;
  return std::min(100.0, std::round(deltaE * 10) / 10);
}

std::int64_t ClampEntries(std::int64_t entries) { return std::clamp<std::int64_t>(entries, 2, 1000000); }

// A band wider than any picture is cut at its edges like any other.
std::int64_t ClampBand(std::int64_t band) { return std::clamp<std::int64_t>(band, 1, 1000000); }

int ClampDecimals(int decimals) { return std::clamp(decimals, kPlainChannelDecimals, kMostChannelDecimals); }

Text LineEndsText(const std::array<std::int64_t, 4>& ends) {
  return FormatInteger(ends[0]) + u"," + FormatInteger(ends[1]) + u"," + FormatInteger(ends[2]) + u"," +
         FormatInteger(ends[3]);
}

StudioSettings ReadStudioSettings(std::string_view keyFile) {
  StudioSettings settings;
  bool inGroup = false;
  while (!keyFile.empty()) {
    const std::size_t end = keyFile.find('\n');
    std::string_view line = Trimmed(keyFile.substr(0, end));
    keyFile.remove_prefix(end == std::string_view::npos ? keyFile.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == kGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    ApplyKey(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), settings);
  }
  return settings;
}

std::string WriteStudioSettings(const StudioSettings& settings) {
  const StudioChoices& choices = settings.choices;
  std::string file = "# huestrip-studio's remembered choices\n";
  file += kGroup;
  file += "\nline=";
  file += choices.line == SampleLine::column ? "column" : choices.line == SampleLine::straight ? "straight" : "row";
  file += "\nends=" + Utf8FromText(LineEndsText(choices.ends));
  if (choices.map) file += *choices.map == MapKind::full ? "\nmap=full" : "\nmap=fitted";
  file += "\ntolerance-on=";
  file += choices.toleranceOn ? "true" : "false";
  file += "\ntolerance=" + Utf8FromText(FormatFixed(choices.tolerance, 1));
  file += "\ndelta-e-on=";
  file += choices.deltaEOn ? "true" : "false";
  file += "\ndelta-e=" + Utf8FromText(FormatFixed(choices.deltaE, 1));
  file += "\nentries-on=";
  file += choices.entriesOn ? "true" : "false";
  file += "\nentries=" + Utf8FromText(FormatInteger(choices.entries));
  file += "\nsrgb=";
  file += choices.colourSpace == ColourSpace::srgb ? "true" : "false";
  file += "\nalpha=";
  file += AlphaName(choices.alpha);
  file += "\nband=" + Utf8FromText(FormatInteger(choices.band));
  file += "\ndecimals=" + Utf8FromText(FormatInteger(choices.decimals));
  file += "\ncolour-profile=";
  file += choices.colourProfile ? "true" : "false";
  file += "\nfor=" + Utf8FromText(FormatSpecOf(choices.format).name);
  file += "\nname=" + Escaped(Utf8FromText(choices.name));
  file += "\noutput-folder=" + Escaped(FileSystemBytes(choices.outputFolder));
  file += "\nlast-folder=" + Escaped(FileSystemBytes(settings.lastFolder));
  file += "\n";
  return file;
}

SettingsLoad LoadStudioSettings(const Text& path, FileSystem& files) {
  SettingsLoad load;
  const InputOpening opened = files.OpenInput(path);
  const auto ignored = [&](const Text& reason) {
    load.note = u"huestrip-studio: the settings file " + path + u" is ignored: " + reason;
    return load;
  };
  if (opened.file == nullptr) {
    if (opened.problem == ReadProblem::noSuchFile) return load;
    return ignored(ReadProblemText(opened.problem));
  }
  if (opened.file->Size() > kLargestSettingsFile) return ignored(u"it is larger than 64 KiB");
  std::string text(static_cast<std::size_t>(opened.file->Size()), '\0');
  const std::optional<std::uint64_t> read = opened.file->ReadAt(0, std::as_writable_bytes(std::span(text)));
  if (!read) return ignored(ReadProblemText(ReadProblem::readFailed));
  text.resize(static_cast<std::size_t>(*read));
  load.settings = ReadStudioSettings(text);
  return load;
}

}  // namespace huestrip
