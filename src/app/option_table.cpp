/*
 * Keeps the command line's options in one constant table and answers from it: which row an id or a
 * typed name means, how a value reads under a row's kind, and which lines the help prints. A row
 * found by name goes on to the value parser, where its kind picks the typed parser and so the type
 * inside the result. The lookups hand out references and pointers into the table, which lasts as
 * long as the program. Lookup by id is a bare index, so compile-time checks hold the rows to the
 * order of the ids. The alpha words stand in an array of their own, shared by their option's row
 * and the two conversions between word and AlphaOutput.
 */
#include "app/option_table.h"

#include <utility>

namespace huestrip {
namespace {

// The order counts: AlphaOfWord and WordOfAlpha take index 0 as transmit and index 1 as filter, so
// swapping the two would still compile but exchange their meanings.
constexpr ChoiceWord kAlphaWords[] = {
    {u"transmit", u"carry the picture's alpha as rgbt colours, t = 1 - alpha/255"},
    {u"filter", u"carry it as rgbf colours (srgbt and srgbf with --srgb)"},
};

// CIEDE2000 between black and white.
constexpr double kLargestDeltaE = 100.0;

// A field left out keeps OptionRow's default, such as no short name or no studio key. The --alpha
// row has no help of its own, and that emptiness makes OptionHelpTexts list its words one by one.
constexpr OptionRow kOptions[] = {
    {.id = OptionId::srgb,
     .name = u"--srgb",
     .kind = ValueKind::none,
     .help = u"write every colour with POV-Ray's srgb keyword and make the scene\n"
             u"gamma-correct (POV-Ray 3.7), so its panel shows the picture's colours",
     .studioKey = "srgb"},
    {.id = OptionId::alpha,
     .name = u"--alpha",
     .kind = ValueKind::choice,
     .choices = kAlphaWords,
     .studioKey = "alpha"},
    {.id = OptionId::row,
     .name = u"--row",
     .kind = ValueKind::count,
     .placeholder = u"N",
     .help = u"sample pixel row N (0 is the top row) instead of row 1"},
    {.id = OptionId::column,
     .name = u"--column",
     .kind = ValueKind::count,
     .placeholder = u"N",
     .help = u"sample pixel column N instead, from the bottom row up"},
    {.id = OptionId::line,
     .name = u"--line",
     .kind = ValueKind::lineEnds,
     .placeholder = u"X0,Y0,X1,Y1",
     .help = u"sample the straight line from pixel (X0, Y0) to pixel (X1, Y1) instead,\n"
             u"one sample for each pixel along its longer side, each the nearest pixel",
     .studioKey = "ends"},
    {.id = OptionId::band,
     .name = u"--band",
     .kind = ValueKind::count,
     .limits = {.least = 1},
     .placeholder = u"W",
     .help = u"make each sample the mean of W lines across the sampled one (W from 1),\n"
             u"in linear light with --srgb, weighted by alpha; cut at the picture's edges",
     .studioKey = "band"},
    {.id = OptionId::decimals,
     .name = u"--decimals",
     .kind = ValueKind::count,
     .limits = {.least = kPlainChannelDecimals, .most = kMostChannelDecimals},
     .placeholder = u"D",
     .help = u"write colour channels with D decimals (3 to 6, 3 without the option);\n"
             u"above 3 a 16-bit PNG or TIFF keeps its 16 bits",
     .studioKey = "decimals"},
    {.id = OptionId::icc,
     .name = u"--icc",
     .kind = ValueKind::none,
     .help = u"convert the colours of a picture with a colour profile of its own\n"
             u"(PNG iCCP, JPEG, TIFF or WebP ICC) to sRGB before anything else",
     .studioKey = "colour-profile"},
    {.id = OptionId::outputDir,
     .name = u"--output-dir",
     .kind = ValueKind::folder,
     .placeholder = u"DIR",
     .help = u"write the three files into the existing folder DIR",
     .studioKey = "output-folder"},
    {.id = OptionId::tolerance,
     .name = u"--tolerance",
     .kind = ValueKind::decimal,
     .limits = {.most = 255.0},
     .placeholder = u"T",
     .help = u"keep the fewest colour-map entries that stay within T/255 of every\n"
             u"sampled pixel in every channel (T from 0 to 255): the map as written,\n"
             u"read as POV-Ray interpolates it, against each pixel's own value / 255\n"
             u"(/ 65535 for 16 bits), not its three decimals; a T finer than they\n"
             u"reach is kept as closely as they allow, and the line says so; a row\n"
             u"wider than 32768 pixels, or one whose fewest would take too long to\n"
             u"find, may keep a few more, still within T, and its line says \"not\n"
             u"proven fewest\"",
     .studioKey = "tolerance"},
    {.id = OptionId::entries,
     .name = u"--entries",
     .kind = ValueKind::count,
     .limits = {.least = 2},
     .placeholder = u"N",
     .help = u"keep at most N colour-map entries (N from 2): alone, those with the\n"
             u"smallest deviation; with --tolerance, a warning when T needs more",
     .studioKey = "entries"},
    {.id = OptionId::deltaE,
     .name = u"--delta-e",
     .kind = ValueKind::decimal,
     .limits = {.least = 0, .aboveLeast = true, .most = kLargestDeltaE},
     .placeholder = u"E",
     .help = u"keep the fewest entries whose colours, as sRGB, stay within CIEDE2000 E\n"
             u"of every sampled pixel's own (E above 0 up to 100; 1 is barely visible);\n"
             u"alpha then stays within --tolerance, 1/255 if none is given, and with\n"
             u"--tolerance both bounds hold; --entries works as with --tolerance",
     .studioKey = "delta-e"},
    {.id = OptionId::name,
     .name = u"--name",
     .kind = ValueKind::declaredName,
     .placeholder = u"NAME",
     .help = u"declare CM_NAME, NAME_cnt_X, NAME_cnt_Y and the array NAME instead of\n"
             u"CM_BASE, cnt_X, cnt_Y and array_cm, so that one scene can include\n"
             u"several exports (letters, digits and _, a letter first, at least one\n"
             u"capital, at most 40 characters)",
     .studioKey = "name"},
    {.id = OptionId::format,
     .name = u"--format",
     .kind = ValueKind::formats,
     .placeholder = u"LIST",
     .help = u"write for these programs instead, a comma-separated list (pov without it):\n"
             u"pov     BASE.inc, BASE_cm.inc and POV_BASE.pov for POV-Ray 3.7\n"
             u"pov38   the same three for POV-Ray 3.8 (not together with pov)\n"
             u"svg     BASE.svg, a linearGradient with id BASE and a rectangle showing it\n"
             u"css     BASE.css, the custom property --BASE on :root and a class .BASE\n"
             u"ggr     BASE.ggr, a GIMP gradient named BASE\n"
             u"blender BASE_blender.py, a script making a Blender material BASE with a\n"
             u"        ColorRamp node BASE (at most 32 elements, fitted to them)\n"
             u"cpt     BASE.cpt, a GMT colour palette over 0 to 1\n"
             u"mpl     BASE_cmap.py, a matplotlib colour map BASE (and BASE_r)\n"
             u"each fitted as its program blends; the fit options apply to each",
     .studioKey = "for"},
    {.id = OptionId::linearLight,
     .name = u"--linear-light",
     .kind = ValueKind::none,
     .help = u"with pov38 and --srgb, blend the map in linear light, as POV-Ray 3.7\n"
             u"does, instead of as the picture stores its values"},
    {.id = OptionId::help, .name = u"--help", .shortName = u"-h", .kind = ValueKind::none,
     .help = u"print this help and exit"},
    {.id = OptionId::version, .name = u"--version", .kind = ValueKind::none, .help = u"print the version and exit"},
};
// A new option needs its enumerator, its row and a higher kOptionCount. The order check below
// looks only at rows that exist, so it would not notice a missing last row.
static_assert(std::size(kOptions) == kOptionCount);

// The rows stand in the order of their ids, so that an id finds its row.
static_assert([] {
  // Compares each index with the number of the id found there: --alpha stands at index 1 and
  // OptionId::alpha is 1. Two swapped rows make this false and stop the build.
  for (std::size_t at = 0; at < std::size(kOptions); ++at)
    if (kOptions[at].id != static_cast<OptionId>(at)) return false;
  return true;
}());

// The help's option lines start their text in this column, after two
// spaces, the option and its value, and two spaces more.
constexpr std::size_t kHelpTextColumn = 22;

// Appends one text for each line of `help`: the first behind the option, the later ones behind
// spaces of the same width. The loop adds before it tests for the end, so an empty help still
// gives one line.
void AddHelpTexts(std::u16string_view synopsis, std::u16string_view help, std::vector<Text>& texts) {
  Text lead = u"  " + Text(synopsis) + u"  ";
  // Pads but does not cut. "  --row N  " has 11 characters and grows to 22; a synopsis too long
  // for the column would push its own first line's text to the right.
  if (lead.size() < kHelpTextColumn) lead.resize(kHelpTextColumn, u' ');
  while (true) {
    const std::size_t end = help.find(u'\n');
    // On the last line `end` is npos, and substr then takes all that is left.
    texts.push_back(lead + Text(help.substr(0, end)));
    if (end == std::u16string_view::npos) break;
    // Must stay behind the npos test: npos + 1 wraps to 0, nothing would be removed, and the loop
    // would not end.
    help.remove_prefix(end + 1);
    lead = Text(kHelpTextColumn, u' ');
  }
}

}  // namespace

std::span<const OptionRow> OptionTable() { return kOptions; }

// No range check: `id` must be one of the enumerators.
const OptionRow& OptionRowOf(OptionId id) { return kOptions[static_cast<std::size_t>(id)]; }

// Compares the whole text, dashes included, so "row" finds nothing. The caller must test for null
// before using the row.
const OptionRow* OptionNamed(const Text& name) {
  // The test for an empty short name keeps an empty `name` from matching the first row that has
  // none.
  for (const OptionRow& row : kOptions)
    if (name == row.name || (!row.shortName.empty() && name == row.shortName)) return &row;
  return nullptr;
}

// The row's kind fixes which alternative the result holds, so a caller must read it by that kind;
// words, names and folders all arrive as Text. An empty optional means that the value was refused.
std::optional<OptionValue> ParseOptionValue(const OptionRow& row, const Text& name, const Text& value,
                                            Text& problem) {
  switch (row.kind) {
    // An engaged optional holding monostate: success without a value. Returning an empty optional
    // here would read as a failed parse.
    case ValueKind::none: return std::optional<OptionValue>(std::in_place);
    case ValueKind::count:
      if (const auto count = ParseCountIn(name, value, row.limits, problem)) return *count;
      return std::nullopt;
    case ValueKind::decimal:
      if (const auto decimal = ParseDecimalIn(name, value, row.limits, problem)) return *decimal;
      return std::nullopt;
    case ValueKind::lineEnds:
      if (const auto ends = ParseLineEnds(name, value, problem)) return *ends;
      return std::nullopt;
    case ValueKind::choice: {
      // ParseWord wants the bare words, so they are gathered without their help; the views point
      // at the table's literals and copy no text.
      std::vector<std::u16string_view> words;
      for (const ChoiceWord& choice : row.choices) words.push_back(choice.word);
      // Not const, unlike the count and the ends above, so that the text can be moved into the
      // result.
      if (auto word = ParseWord(name, value, words, problem)) return std::move(*word);
      return std::nullopt;
    }
    case ValueKind::formats:
      if (const auto formats = ParseFormatList(name, value, problem)) return *formats;
      return std::nullopt;
    case ValueKind::declaredName:
      if (auto declared = ParseDeclaredName(name, value, problem)) return std::move(*declared);
      return std::nullopt;
    case ValueKind::folder:
      if (auto folder = ParseFolderName(name, value, problem)) return std::move(*folder);
      return std::nullopt;
  }
  return std::nullopt;
}

// Whatever is not filter's word becomes transmit, an empty or misspelt word too, so pass only
// words that ParseOptionValue has accepted.
AlphaOutput AlphaOfWord(std::u16string_view word) {
  return word == kAlphaWords[1].word ? AlphaOutput::filter : AlphaOutput::transmit;
}

// AlphaOutput::none would come out as "transmit", so a caller that may hold none must test for it
// first.
std::u16string_view WordOfAlpha(AlphaOutput alpha) {
  return alpha == AlphaOutput::filter ? kAlphaWords[1].word : kAlphaWords[0].word;
}

std::vector<Text> OptionHelpTexts() {
  std::vector<Text> texts;
  for (const OptionRow& row : kOptions) {
    // A row with neither help nor choices would add no line at all and be missing from the help.
    if (row.help.empty()) {
      for (const ChoiceWord& choice : row.choices)
        AddHelpTexts(Text(row.name) + u" " + Text(choice.word), choice.help, texts);
    } else {
      // The short name is not part of the synopsis: -h is accepted, but the help lists "--help"
      // alone.
      AddHelpTexts(row.placeholder.empty() ? Text(row.name) : Text(row.name) + u" " + Text(row.placeholder), row.help,
                   texts);
    }
  }
  return texts;
}

}  // namespace huestrip
