/*
 * Turns colour map entries such as "[ 0.25 rgb < 1, 0, 0 > ]" back into numbers and works out the
 * map's colour at a position. ReadColourMapLines sends each line through AsciiOf and ReadEntry,
 * which steps an EntryReader over it; one refused line refuses the whole map, and the first line
 * fixes the kind of colour for the rest. ColourAt finds its segment by binary search, so it needs
 * the entries in ascending position; they stay in the order of the lines.
 */
#include "app/written_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "image/srgb_curve.h"

namespace huestrip {
namespace {

// The lines are the export's own, in ASCII; anything else is not an entry.
std::optional<std::string> AsciiOf(const Text& line) {
  std::string ascii;
  ascii.reserve(line.size());
  for (const char16_t unit : line) {
    if (unit >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>(unit));
  }
  return ascii;
}

// A cursor over one line: each reading call skips blanks and then moves at_ past what it took, so
// calls must follow the order of the text. It holds only a view, so the string must outlive it.
class EntryReader {
 public:
  explicit EntryReader(std::string_view text) : text_(text) {}

  bool Expect(char wanted) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != wanted) return false;
    ++at_;
    return true;
  }

  std::optional<double> Number() {
    SkipBlanks();
    double value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    if (error != std::errc()) return std::nullopt;
    at_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }

  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= 'a' && text_[at_] <= 'z') ++at_;
    return text_.substr(start, at_ - start);
  }

  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct Kind {
  bool srgb = false;
  int channels = 3;
};

std::optional<Kind> KindOf(std::string_view word) {
  if (word == "rgb") return Kind{false, 3};
  if (word == "rgbt" || word == "rgbf") return Kind{false, 4};
  if (word == "srgb") return Kind{true, 3};
  if (word == "srgbt" || word == "srgbf") return Kind{true, 4};
  return std::nullopt;
}

std::optional<WrittenEntry> ReadEntry(const Text& line, Kind& kind, bool first) {
  const std::optional<std::string> ascii = AsciiOf(line);
  if (!ascii) return std::nullopt;
  EntryReader reader(*ascii);
  WrittenEntry entry;
  if (!reader.Expect('[')) return std::nullopt;
  const std::optional<double> position = reader.Number();
  const std::optional<Kind> lineKind = KindOf(reader.Word());
  if (!position || !lineKind || !reader.Expect('<')) return std::nullopt;
  // Only the srgb flag and the channel count are compared: an rgbf line may follow an rgbt one,
  // both being {false, 4}, but an rgb or srgbt line may not.
  if (!first && (lineKind->srgb != kind.srgb || lineKind->channels != kind.channels)) return std::nullopt;
  kind = *lineKind;
  entry.position = *position;
  for (int channel = 0; channel < kind.channels; ++channel) {
    if (channel > 0 && !reader.Expect(',')) return std::nullopt;
    const std::optional<double> value = reader.Number();
    if (!value) return std::nullopt;
    entry.values[static_cast<std::size_t>(channel)] = *value;
  }
  if (!reader.Expect('>') || !reader.Expect(']') || !reader.AtEnd()) return std::nullopt;
  return entry;
}

// The value POV-Ray keeps for a channel: srgb colours turn into light.
double Stored(const WrittenColourMap& map, const WrittenEntry& entry, std::size_t channel) {
  return map.srgb && channel < 3 ? SrgbToLight(entry.values[channel]) : entry.values[channel];
}

}  // namespace

std::optional<WrittenColourMap> ReadColourMapLines(const std::vector<Text>& lines) {
  WrittenColourMap map;
  Kind kind;
  for (const Text& line : lines) {
    const std::optional<WrittenEntry> entry = ReadEntry(line, kind, map.entries.empty());
    if (!entry) return std::nullopt;
    map.entries.push_back(*entry);
  }
  // Without lines the result is an empty map of three rgb channels, not nullopt.
  map.srgb = kind.srgb;
  map.channels = kind.channels;
  return map;
}

// The first entry at or past the position decides: itself when it lies
// there, else the segment from the entry before it, so that of two entries
// at one position (a hard edge) the first ends the segment before it.
std::array<double, 4> ColourAt(const WrittenColourMap& map, double position) {
  std::array<double, 4> colour{};
  const std::vector<WrittenEntry>& entries = map.entries;
  if (entries.empty()) return colour;
  // With entries at 0, 0.5, 0.5 and 1, position 0.5 finds the first of the pair, while 0.6 finds
  // the entry at 1 and blends from the second of the pair.
  const auto next = std::lower_bound(entries.begin(), entries.end(), position,
                                     [](const WrittenEntry& entry, double at) { return entry.position < at; });
  if (next == entries.end()) return entries.back().values;
  if (next == entries.begin() || next->position == position) return next->values;
  const WrittenEntry& before = *(next - 1);
  // The search leaves before.position below the position and the returns above leave
  // next->position beyond it, so the divisor is not 0. Between entries at 0.25 and 0.75, position
  // 0.5 gives 0.25 / 0.5 = 0.5.
  const double along = (position - before.position) / (next->position - before.position);
  for (std::size_t channel = 0; channel < static_cast<std::size_t>(map.channels); ++channel) {
    const double from = Stored(map, before, channel);
    const double stored = from + (Stored(map, *next, channel) - from) * along;
    colour[channel] = map.srgb && channel < 3 ? LightToSrgb(stored) : stored;
  }
  return colour;
}

}  // namespace huestrip
