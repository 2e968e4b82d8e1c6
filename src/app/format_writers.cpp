#include "app/format_writers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/output_texts.h"
#include "app/ramp_position.h"
#include "image/srgb_curve.h"
#include "text/number_text.h"

namespace huestrip {
namespace {

// One stop of a map: its position and its colour, each an exact count of
// units (10^-decimals), as every format writes them.
struct Stop {
  std::int64_t position = 0;
  int positionDecimals = 4;
  std::array<std::int64_t, 3> channels{};
  std::int64_t opacity = 0;  // 10^decimals is opaque
  int decimals = 3;
};

constexpr std::int64_t Scale(int decimals) { return static_cast<std::int64_t>(kPowersOfTen[static_cast<std::size_t>(decimals)]); }

// Every entry the format's plan keeps, in order: a fitted entry with the
// colour the fit chose, the others with their pixels' own, to three decimals
// or, with more, the whole value over its range, so that each is the colour
// the fit measured.
template <typename Visit>
void ForEachStop(const ExportContent& content, OutputFormat format, Visit visit) {
  const SampledLine& sampled = content.line;
  const ColourMapPlan& plan = content.PlanOf(format);
  const bool withAlpha = content.options.alpha != AlphaOutput::none && FormatSpecOf(format).carriesAlpha;
  const int decimals = std::max(content.options.channelDecimals, kPlainChannelDecimals);
  const double top = static_cast<double>((1u << sampled.bitDepth) - 1);
  const auto count = static_cast<std::int64_t>(sampled.pixels.size());
  const bool chosenColours = !plan.everyPixel && plan.keptColours.size() == plan.kept.size();
  std::size_t nextKept = 0;
  Stop stop;
  stop.positionDecimals = plan.positionDecimals;
  stop.decimals = decimals;
  const auto channel = [&](std::uint16_t value) -> std::int64_t {
    if (decimals == kPlainChannelDecimals) return ChannelThousandths(EightBitChannel(value, sampled.bitDepth));
    return std::llround(value / top * static_cast<double>(Scale(decimals)));
  };
  for (std::int64_t index = 0; index < count; ++index) {
    if (!KeepsPixel(plan, index, nextKept)) continue;
    stop.position = WrittenRampPosition(RampPosition(index, count), plan.positionDecimals);
    if (chosenColours) {
      const std::array<std::int32_t, 4>& kept = plan.keptColours[nextKept - 1];
      for (std::size_t at = 0; at < 3; ++at) stop.channels[at] = std::clamp(kept[at], 0, 1000);
      stop.opacity = withAlpha ? 1000 - std::clamp(kept[3], 0, 1000) : 1000;
    } else {
      const LinePixel& pixel = sampled.pixels[static_cast<std::size_t>(index)];
      stop.channels = {channel(pixel.red), channel(pixel.green), channel(pixel.blue)};
      stop.opacity = withAlpha ? channel(pixel.alpha) : Scale(decimals);
    }
    visit(stop);
  }
}

Text PositionText(const Stop& stop) { return UnitsText(stop.position, stop.positionDecimals); }
// A position in percent: the same number, two places on.
Text PercentPositionText(const Stop& stop) {
  return UnitsText(stop.position, std::max(stop.positionDecimals - 2, 0)) + u"%";
}
Text FractionText(std::int64_t units, const Stop& stop) { return UnitsText(units, stop.decimals); }
Text PercentText(std::int64_t units, const Stop& stop) { return UnitsText(units, stop.decimals - 2) + u"%"; }
// 0 to 255, as GMT writes colours: units times 255 is exact.
Text ByteScaleText(std::int64_t units, const Stop& stop) { return UnitsText(units * 255, stop.decimals); }

// sRGB's rgb() with percentages, which both SVG and CSS read: three
// decimals of a fraction are one of a percentage, so nothing is rounded.
Text RgbPercentText(const Stop& stop) {
  return u"rgb(" + PercentText(stop.channels[0], stop) + u", " + PercentText(stop.channels[1], stop) + u", " +
         PercentText(stop.channels[2], stop) + u")";
}

bool IsControlUnit(char16_t unit) { return unit < 0x20 || unit == 0x7F; }

// The picture's name where a comment holds it: a control character would
// end the comment's line, and `closing` (the comment's end) is broken up.
Text CommentName(const Text& fileName, std::u16string_view closing, std::u16string_view broken) {
  Text name = fileName;
  std::replace_if(name.begin(), name.end(), IsControlUnit, u'?');
  for (std::size_t at = name.find(closing); at != Text::npos; at = name.find(closing, at + broken.size()))
    name.replace(at, closing.size(), broken);
  return name;
}

bool IsNameUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'_' || unit == u'-';
}

// XML's text: the five characters that mean markup become references.
Text XmlText(const Text& text) {
  Text escaped;
  for (const char16_t unit : text) {
    switch (unit) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      default: escaped.push_back(IsControlUnit(unit) ? u'?' : unit);
    }
  }
  return escaped;
}

Text DeclaredNameOf(const ExportContent& content) {
  return content.options.name.empty() ? content.names.baseName : content.options.name;
}

// The rectangle that shows an SVG's gradient: one unit a sample, as wide as
// the line.
constexpr std::int64_t kSwatchHeight = 64;

}  // namespace

Text UnitsText(std::int64_t units, int decimals) {
  Text text;
  AppendUnitsText(text, units, decimals);
  return text;
}

Text FormatIdentifier(const Text& baseName, const Text& chosenName) {
  if (!chosenName.empty()) return chosenName;
  Text identifier;
  for (const char16_t unit : baseName) identifier.push_back(IsNameUnit(unit) ? unit : u'_');
  if (identifier.empty() || (identifier.front() >= u'0' && identifier.front() <= u'9') || identifier.front() == u'-')
    identifier.insert(identifier.begin(), u'_');
  return identifier;
}

Text PythonStringLiteral(const Text& text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text literal = u"\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit == u'"' || unit == u'\\') {
      literal.push_back(u'\\');
      literal.push_back(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      literal.push_back(unit);
    } else {
      // A pair of surrogates is one code point, as \U escapes it; a lone one
      // is kept as its own \u, which Python takes too.
      std::uint32_t point = unit;
      if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000) {
        point = 0x10000 + ((unit - 0xD800u) << 10) + (text[at + 1] - 0xDC00u);
        ++at;
      }
      const int digits = point > 0xFFFF ? 8 : 4;
      literal += digits == 8 ? u"\\U" : u"\\u";
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) literal.push_back(kHex[(point >> shift) & 15u]);
    }
  }
  return literal + u"\"";
}

void WriteSvgText(const ExportContent& content, TextTarget& out) {
  const Text id = FormatIdentifier(content.names.baseName, content.options.name);
  const Text width = FormatInteger(std::max<std::int64_t>(static_cast<std::int64_t>(content.line.pixels.size()), 1));
  const Text height = FormatInteger(kSwatchHeight);
  out.Put(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.Put(u"<!-- gradient made with huestrip from " + XmlText(CommentName(content.names.fileName, u"--", u"- -")) +
             u" -->");
  out.Put(u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + u"\" height=\"" + height +
             u"\" viewBox=\"0 0 " + width + u" " + height + u"\">");
  out.Put(u"  <defs>");
  out.Put(u"    <linearGradient id=\"" + id + u"\">");
  ForEachStop(content, OutputFormat::svg, [&](const Stop& stop) {
    out.Put(u"      <stop offset=\"" + PositionText(stop) + u"\" stop-color=\"" + RgbPercentText(stop) + u"\"/>");
  });
  out.Put(u"    </linearGradient>");
  out.Put(u"  </defs>");
  out.Put(u"  <rect width=\"" + width + u"\" height=\"" + height + u"\" fill=\"url(#" + id + u")\"/>");
  out.Put(u"</svg>");
}

void WriteCssText(const ExportContent& content, TextTarget& out) {
  const Text id = FormatIdentifier(content.names.baseName, content.options.name);
  out.Put(u"/* gradient made with huestrip from " + CommentName(content.names.fileName, u"*/", u"* /") + u" */");
  out.Put(u":root {");
  out.Put(u"  --" + id + u": linear-gradient(to right,");
  // Each stop ends in a comma but the last, which ends the value: the stops
  // are counted first, since a plan of every pixel has no list of them.
  std::int64_t stops = 0;
  ForEachStop(content, OutputFormat::css, [&](const Stop&) { ++stops; });
  std::int64_t written = 0;
  ForEachStop(content, OutputFormat::css, [&](const Stop& stop) {
    ++written;
    out.Put(u"    " + RgbPercentText(stop) + u" " + PercentPositionText(stop) + (written == stops ? u");" : u","));
  });
  out.Put(u"}");
  out.Put(u"." + id + u" {");
  out.Put(u"  background-image: var(--" + id + u");");
  out.Put(u"}");
}

// Each pair of neighbouring stops, in order; a map of one stop is one
// colour from 0 to 1.
template <typename Visit>
void ForEachSegment(const ExportContent& content, OutputFormat format, Visit visit) {
  Stop previous;
  bool any = false;
  bool segment = false;
  ForEachStop(content, format, [&](const Stop& stop) {
    if (any) {
      visit(previous, stop);
      segment = true;
    }
    previous = stop;
    any = true;
  });
  if (any && !segment) {
    Stop end = previous;
    end.position = Scale(end.positionDecimals);
    visit(previous, end);
  }
}

std::int64_t StopCount(const ExportContent& content, OutputFormat format) {
  std::int64_t stops = 0;
  ForEachStop(content, format, [&](const Stop&) { ++stops; });
  return stops;
}

void WriteGgrText(const ExportContent& content, TextTarget& out) {
  Text name = DeclaredNameOf(content);
  std::replace_if(name.begin(), name.end(), IsControlUnit, u'?');
  out.Put(u"GIMP Gradient");
  out.Put(u"Name: " + name);
  out.Put(FormatInteger(std::max<std::int64_t>(StopCount(content, OutputFormat::ggr) - 1, 1)));
  const auto colour = [](const Stop& stop) {
    return FractionText(stop.channels[0], stop) + u" " + FractionText(stop.channels[1], stop) + u" " +
           FractionText(stop.channels[2], stop) + u" " + FractionText(stop.opacity, stop);
  };
  // Each segment blends linearly in RGB (type 0, colouring 0), its middle
  // halfway, written with one decimal more than its ends.
  ForEachSegment(content, OutputFormat::ggr, [&](const Stop& left, const Stop& right) {
    out.Put(PositionText(left) + u" " + UnitsText((left.position + right.position) * 5, left.positionDecimals + 1) +
               u" " + PositionText(right) + u" " + colour(left) + u" " + colour(right) + u" 0 0");
  });
}

void WriteBlenderText(const ExportContent& content, TextTarget& out) {
  // At most 32 stops: the plan holds Blender to them.
  std::vector<Stop> stops;
  ForEachStop(content, OutputFormat::blender, [&](const Stop& stop) { stops.push_back(stop); });
  // Blender's colours are scene-linear: the sRGB values decoded, to nine
  // decimals, finer than its own floats near 1.
  const auto light = [](std::int64_t units, const Stop& stop) {
    return FormatFixed(SrgbToLight(static_cast<double>(units) / static_cast<double>(Scale(stop.decimals))), 9);
  };
  out.Put(u"# Colour ramp made with huestrip from " + CommentName(content.names.fileName, u"\n", u"?") + u".");
  out.Put(u"# Run it in Blender's Text Editor (Run Script): it makes, or replaces, the material");
  out.Put(u"# below with a ColorRamp node of the same name, colours in scene-linear light.");
  out.Put(u"import bpy");
  out.Put(u"");
  out.Put(u"NAME = " + PythonStringLiteral(DeclaredNameOf(content)));
  out.Put(u"STOPS = [");
  for (const Stop& stop : stops) {
    out.Put(u"    (" + PositionText(stop) + u", (" + light(stop.channels[0], stop) + u", " + light(stop.channels[1], stop) +
               u", " + light(stop.channels[2], stop) + u", " + FractionText(stop.opacity, stop) + u")),");
  }
  out.Put(u"]");
  out.Put(u"");
  out.Put(u"material = bpy.data.materials.get(NAME) or bpy.data.materials.new(NAME)");
  out.Put(u"material.use_nodes = True");
  out.Put(u"nodes = material.node_tree.nodes");
  out.Put(u"old = nodes.get(NAME)");
  out.Put(u"if old is not None:");
  out.Put(u"    nodes.remove(old)");
  out.Put(u"node = nodes.new(\"ShaderNodeValToRGB\")");
  out.Put(u"node.name = NAME");
  out.Put(u"node.label = NAME");
  out.Put(u"ramp = node.color_ramp");
  out.Put(u"ramp.color_mode = \"RGB\"");
  out.Put(u"ramp.interpolation = \"LINEAR\"");
  out.Put(u"elements = ramp.elements");
  out.Put(u"# A new ramp holds two elements; they become the first and the last.");
  out.Put(u"while len(elements) > 2:");
  out.Put(u"    elements.remove(elements[-1])");
  out.Put(u"elements[0].position = STOPS[0][0]");
  out.Put(u"elements[0].color = STOPS[0][1]");
  out.Put(u"elements[1].position = STOPS[-1][0]");
  out.Put(u"elements[1].color = STOPS[-1][1]");
  out.Put(u"for position, colour in STOPS[1:-1]:");
  out.Put(u"    elements.new(position).color = colour");
}

void WriteCptText(const ExportContent& content, TextTarget& out) {
  const auto colour = [](const Stop& stop) {
    return ByteScaleText(stop.channels[0], stop) + u"/" + ByteScaleText(stop.channels[1], stop) + u"/" +
           ByteScaleText(stop.channels[2], stop);
  };
  out.Put(u"# colour palette made with huestrip from " + CommentName(content.names.fileName, u"\n", u"?"));
  out.Put(u"# COLOR_MODEL = RGB");
  Stop first;
  Stop last;
  bool any = false;
  ForEachSegment(content, OutputFormat::cpt, [&](const Stop& left, const Stop& right) {
    if (!any) first = left;
    any = true;
    last = right;
    out.Put(PositionText(left) + u"\t" + colour(left) + u"\t" + PositionText(right) + u"\t" + colour(right));
  });
  out.Put(u"B\t" + colour(first));
  out.Put(u"F\t" + colour(last));
  out.Put(u"N\t128/128/128");
}

void WriteMplText(const ExportContent& content, TextTarget& out) {
  const Text name = PythonStringLiteral(DeclaredNameOf(content));
  // A table of one colour a sample: matplotlib reads colour i of N for the
  // positions from i / N up to (i + 1) / N, and builds colour i at
  // i / (N - 1), so every sample's own position reads the map there.
  const auto samples = std::max<std::int64_t>(static_cast<std::int64_t>(content.line.pixels.size()), 2);
  out.Put(u"# Colour map made with huestrip from " + CommentName(content.names.fileName, u"\n", u"?") + u".");
  out.Put(u"# Importing this module registers the map and its reversed twin in");
  out.Put(u"# matplotlib.colormaps.");
  out.Put(u"import matplotlib");
  out.Put(u"from matplotlib.colors import LinearSegmentedColormap");
  out.Put(u"");
  out.Put(u"STOPS = [");
  const bool withAlpha = content.options.alpha != AlphaOutput::none;
  // matplotlib wants a stop at 0 and one at 1: a map of one stop gets both.
  bool first = true;
  ForEachSegment(content, OutputFormat::mpl, [&](const Stop& left, const Stop& right) {
    for (const Stop* stop : {&left, &right}) {
      if (stop == &left && !first) continue;
      first = false;
      Text colour = FractionText(stop->channels[0], *stop) + u", " + FractionText(stop->channels[1], *stop) + u", " +
                    FractionText(stop->channels[2], *stop);
      if (withAlpha) colour += u", " + FractionText(stop->opacity, *stop);
      out.Put(u"    (" + PositionText(*stop) + u", (" + colour + u")),");
    }
  });
  out.Put(u"]");
  out.Put(u"");
  out.Put(u"cmap = LinearSegmentedColormap.from_list(" + name + u", STOPS, N=" + FormatInteger(samples) + u")");
  out.Put(u"cmap_r = cmap.reversed()");
  out.Put(u"matplotlib.colormaps.register(cmap, force=True)");
  out.Put(u"matplotlib.colormaps.register(cmap_r, force=True)");
}

}  // namespace huestrip
