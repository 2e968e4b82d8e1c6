#include "platform/cli/cli_options.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "app/outcome_messages.h"
#include "app/typed_values.h"
#include "app/output_texts.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

enum class OptionName {
  srgb, alpha, row, column, line, band, decimals, icc, outputDir, tolerance, entries, deltaE, name, format, linearLight, help,
  version
};

struct OptionSpec {
  const char16_t* name;
  OptionName option;
  bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {u"--srgb", OptionName::srgb, false},           {u"--alpha", OptionName::alpha, true},
    {u"--row", OptionName::row, true},              {u"--column", OptionName::column, true},
    {u"--line", OptionName::line, true},            {u"--band", OptionName::band, true},
    {u"--decimals", OptionName::decimals, true},    {u"--icc", OptionName::icc, false},
    {u"--output-dir", OptionName::outputDir, true}, {u"--tolerance", OptionName::tolerance, true},
    {u"--delta-e", OptionName::deltaE, true},
    {u"--entries", OptionName::entries, true},      {u"--name", OptionName::name, true},
    {u"--format", OptionName::format, true},        {u"--linear-light", OptionName::linearLight, false},
    {u"--help", OptionName::help, false},
    {u"-h", OptionName::help, false},               {u"--version", OptionName::version, false},
};

constexpr double kLargestTolerance = 255.0;
// CIEDE2000 between black and white.
constexpr double kLargestDeltaE = 100.0;
constexpr std::int64_t kFewestEntries = 2;

const Text kHelp[] = {
    u"Usage: huestrip-cli [OPTION]... [--] PICTURE...",
    u"  or:  huestrip-cli --help | --version",
    u"Writes BASE.inc, BASE_cm.inc and POV_BASE.pov beside each PICTURE (PNG, JPEG, BMP, TIFF, WebP",
    u"or icon file), from the colours of its pixel row 1, and prints the report of each export.",
    u"A picture that cannot be read leaves its files as they were.",
    u"",
    u"Options:",
    u"  --srgb              write every colour with POV-Ray's srgb keyword and make the scene",
    u"                      gamma-correct (POV-Ray 3.7), so its panel shows the picture's colours",
    u"  --alpha transmit    carry the picture's alpha as rgbt colours, t = 1 - alpha/255",
    u"  --alpha filter      carry it as rgbf colours (srgbt and srgbf with --srgb)",
    u"  --row N             sample pixel row N (0 is the top row) instead of row 1",
    u"  --column N          sample pixel column N instead, from the bottom row up",
    u"  --line X0,Y0,X1,Y1  sample the straight line from pixel (X0, Y0) to pixel (X1, Y1) instead,",
    u"                      one sample for each pixel along its longer side, each the nearest pixel",
    u"  --band W            make each sample the mean of W lines across the sampled one (W from 1),",
    u"                      in linear light with --srgb, weighted by alpha; cut at the picture's edges",
    u"  --decimals D        write colour channels with D decimals (3 to 6, 3 without the option);",
    u"                      above 3 a 16-bit PNG or TIFF keeps its 16 bits",
    u"  --icc               convert the colours of a picture with a colour profile of its own",
    u"                      (PNG iCCP, JPEG, TIFF or WebP ICC) to sRGB before anything else",
    u"  --output-dir DIR    write the three files into the existing folder DIR",
    u"  --tolerance T       keep the fewest colour-map entries that stay within T/255 of every",
    u"                      sampled pixel in every channel (T from 0 to 255): the map as written,",
    u"                      read as POV-Ray interpolates it, against each pixel's own value / 255",
    u"                      (/ 65535 for 16 bits), not its three decimals; a T finer than they",
    u"                      reach is kept as closely as they allow, and the line says so; a row",
    u"                      wider than 32768 pixels, or one whose fewest would take too long to",
    u"                      find, may keep a few more, still within T, and its line says \"not",
    u"                      proven fewest\"",
    u"  --entries N         keep at most N colour-map entries (N from 2): alone, those with the",
    u"                      smallest deviation; with --tolerance, a warning when T needs more",
    u"  --delta-e E         keep the fewest entries whose colours, as sRGB, stay within CIEDE2000 E",
    u"                      of every sampled pixel's own (E above 0 up to 100; 1 is barely visible);",
    u"                      alpha then stays within --tolerance, 1/255 if none is given, and with",
    u"                      --tolerance both bounds hold; --entries works as with --tolerance",
    u"  --name NAME         declare CM_NAME, NAME_cnt_X, NAME_cnt_Y and the array NAME instead of",
    u"                      CM_BASE, cnt_X, cnt_Y and array_cm, so that one scene can include",
    u"                      several exports (letters, digits and _, a letter first, at least one",
    u"                      capital, at most 40 characters)",
    u"  --format LIST       write for these programs instead, a comma-separated list (pov without it):",
    u"                      pov     BASE.inc, BASE_cm.inc and POV_BASE.pov for POV-Ray 3.7",
    u"                      pov38   the same three for POV-Ray 3.8 (not together with pov)",
    u"                      svg     BASE.svg, a linearGradient with id BASE and a rectangle showing it",
    u"                      css     BASE.css, the custom property --BASE on :root and a class .BASE",
    u"                      ggr     BASE.ggr, a GIMP gradient named BASE",
    u"                      blender BASE_blender.py, a script making a Blender material BASE with a",
    u"                              ColorRamp node BASE (at most 32 elements, fitted to them)",
    u"                      cpt     BASE.cpt, a GMT colour palette over 0 to 1",
    u"                      mpl     BASE_cmap.py, a matplotlib colour map BASE (and BASE_r)",
    u"                      each fitted as its program blends; the fit options apply to each",
    u"  --linear-light      with pov38 and --srgb, blend the map in linear light, as POV-Ray 3.7",
    u"                      does, instead of as the picture stores its values",
    u"  --help              print this help and exit",
    u"  --version           print the version and exit",
    u"A value may also follow its option after \"=\" (--row=0). Options apply to every picture.",
    u"",
    u"Exit status: 0 all done, 1 a picture could not be read, 2 a file or the report could not be written,",
    u"64 usage.",
};

bool IsOption(const Text& argument) { return argument.size() > 1 && argument.front() == u'-'; }

const OptionSpec* FindOption(const Text& name) {
  for (const OptionSpec& spec : kOptions)
    if (name == spec.name) return &spec;
  return nullptr;
}

void ApplyAlpha(const Text& name, const Text& value, CliCommand& command) {
  if (value == u"transmit") command.options.alpha = AlphaOutput::transmit;
  else if (value == u"filter") command.options.alpha = AlphaOutput::filter;
  else command.problem = name + u": " + Quoted(value) + u" is neither transmit nor filter";
}

void ApplyLine(const Text& name, const Text& value, SampleLine line, CliCommand& command) {
  const std::optional<std::int64_t> index = ParseCount(name, value, command.problem);
  if (!index) return;
  command.options.sample.line = line;
  command.options.sample.index = index;
}

void ApplyStraightLine(const Text& name, const Text& value, CliCommand& command) {
  const auto ends = ParseLineEnds(name, value, command.problem);
  if (!ends) return;
  command.options.sample.ends = *ends;
  command.options.sample.line = SampleLine::straight;
}

void ApplyEntries(const Text& name, const Text& value, CliCommand& command) {
  const std::optional<std::int64_t> entries = ParseCount(name, value, command.problem);
  if (!entries) return;
  if (*entries < kFewestEntries) command.problem = name + u": " + value + u" is below 2";
  else command.options.fit.entries = entries;
}

void ApplyDeltaE(const Text& name, const Text& value, CliCommand& command) {
  const std::optional<double> deltaE = ParseDecimal(name, value, kLargestDeltaE, command.problem);
  if (!deltaE) return;
  if (*deltaE <= 0) command.problem = name + u": " + value + u" is not above 0";
  else command.options.fit.deltaE = deltaE;
}

void ApplyName(const Text& name, const Text& value, CliCommand& command) {
  if (IsDeclaredNameAllowed(value)) command.options.name = value;
  else command.problem = name + u": " + Quoted(value) + u" is not allowed: " + DeclaredNameRuleText();
}

// pov,svg,css: names of formats, each once; pov and pov38 write the same
// files.
void ApplyFormats(const Text& name, const Text& value, CliCommand& command) {
  FormatSet formats = FormatSet::None();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(u',', start);
    const Text item = value.substr(start, comma == Text::npos ? Text::npos : comma - start);
    const std::optional<OutputFormat> format = FormatNamed(item);
    if (!format) {
      command.problem = name + u": " + Quoted(item) +
                        u" is not a format (pov, pov38, svg, css, ggr, blender, cpt or mpl)";
      return;
    }
    if (formats.Has(*format)) {
      command.problem = name + u": " + item + u" is given twice";
      return;
    }
    formats.Add(*format);
    if (comma == Text::npos) break;
    start = comma + 1;
  }
  if (formats.Has(OutputFormat::pov) && formats.Has(OutputFormat::pov38)) {
    command.problem = name + u": pov and pov38 cannot be given together: they write the same files";
    return;
  }
  command.options.formats = formats;
}

void ApplyOption(const OptionSpec& spec, const Text& value, CliCommand& command) {
  const Text name = spec.name;
  switch (spec.option) {
    case OptionName::srgb: command.options.colourSpace = ColourSpace::srgb; break;
    case OptionName::alpha: ApplyAlpha(name, value, command); break;
    case OptionName::row: ApplyLine(name, value, SampleLine::row, command); break;
    case OptionName::column: ApplyLine(name, value, SampleLine::column, command); break;
    case OptionName::line: ApplyStraightLine(name, value, command); break;
    case OptionName::band:
      if (const auto band = ParseCountIn(name, value, 1, std::nullopt, command.problem)) command.options.sample.band = *band;
      break;
    case OptionName::decimals:
      if (const auto decimals = ParseCountIn(name, value, kPlainChannelDecimals, kMostChannelDecimals, command.problem))
        command.options.channelDecimals = static_cast<int>(*decimals);
      break;
    case OptionName::icc: command.options.applyColourProfile = true; break;
    case OptionName::outputDir:
      if (value.empty()) command.problem = name + u": an empty name names no folder";
      command.options.outputFolder = value;
      break;
    case OptionName::tolerance:
      command.options.fit.tolerance = ParseDecimal(name, value, kLargestTolerance, command.problem);
      break;
    case OptionName::deltaE: ApplyDeltaE(name, value, command); break;
    case OptionName::entries: ApplyEntries(name, value, command); break;
    case OptionName::name: ApplyName(name, value, command); break;
    case OptionName::format: ApplyFormats(name, value, command); break;
    case OptionName::linearLight: command.options.linearLight = true; break;
    case OptionName::help: command.action = CliAction::showHelp; break;
    case OptionName::version: command.action = CliAction::showVersion; break;
  }
}

CliCommand UsageProblem(Text problem) {
  CliCommand command;
  command.action = CliAction::usageProblem;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

CliCommand ParseCliArguments(const std::vector<Text>& arguments) {
  CliCommand command;
  std::array<bool, std::size(kOptions)> given{};
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const Text& argument = arguments[at];
    if (optionsEnded || !IsOption(argument)) {
      command.pictures.push_back(argument);
      continue;
    }
    if (argument == u"--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find(u'=');
    const Text name = argument.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) return UsageProblem(u"unknown option " + name);
    if (!spec->takesValue && equals != Text::npos) return UsageProblem(name + u" takes no value");
    Text value;
    if (equals != Text::npos) {
      value = argument.substr(equals + 1);
    } else if (spec->takesValue) {
      if (at + 1 == arguments.size()) return UsageProblem(name + u" needs a value");
      value = arguments[++at];
    }
    bool& seen = given[static_cast<std::size_t>(spec - kOptions)];
    if (seen) return UsageProblem(name + u" is given twice");
    seen = true;
    ApplyOption(*spec, value, command);
    if (!command.problem.empty()) return UsageProblem(command.problem);
    if (command.action != CliAction::exportPictures) return command;
  }
  const auto isGiven = [&](OptionName option) {
    for (std::size_t index = 0; index < std::size(kOptions); ++index)
      if (kOptions[index].option == option && given[index]) return true;
    return false;
  };
  if (isGiven(OptionName::linearLight) &&
      (!command.options.formats.Has(OutputFormat::pov38) || command.options.colourSpace != ColourSpace::srgb))
    return UsageProblem(u"--linear-light needs --format pov38 and --srgb");
  if (isGiven(OptionName::row) && isGiven(OptionName::column))
    return UsageProblem(u"--row and --column cannot be given together");
  for (const auto& [other, otherName] : {std::pair{OptionName::row, u"--row"}, std::pair{OptionName::column, u"--column"}})
    if (isGiven(OptionName::line) && isGiven(other))
      return UsageProblem(Text(u"--line and ") + otherName + u" cannot be given together");
  return command;
}

std::span<const Text> HelpTexts() { return kHelp; }

// HUESTRIP_VERSION comes from the project's version in CMake.
Text VersionText() { return u"huestrip-cli " + TextFromUtf8(HUESTRIP_VERSION); }

}  // namespace huestrip
