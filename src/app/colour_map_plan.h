#pragma once

// Which sampled pixels become colour-map entries: every one, or the few that
// a fit keeps when the options ask for a tolerance or a count of entries.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/export_options.h"
#include "image/sampled_line.h"

namespace huestrip {

struct ColourMapPlan {
  bool everyPixel = true;           // the full map; otherwise a fit chose `kept`
  std::vector<std::int64_t> kept;   // indices into the samples, increasing
  // Each kept entry's colour in thousandths (red, green, blue, then 1 - alpha
  // / 255 with alpha output), of the fit's choosing; empty where the entries
  // keep their pixels' own colours (more channel decimals than three).
  std::vector<std::array<std::int32_t, 4>> keptColours;
  int positionDecimals = 4;         // one count for the whole file
  double largestDeviation = 0.0;    // of a fitted map, in 1/255 of a channel
  bool toleranceMet = true;         // false: the entry count allowed no better
  bool proven = true;               // false: a bounded search chose the entries
  std::optional<double> largestDeltaE;  // of a map fitted within a CIEDE2000 bound
};

// The full map without a fit request; otherwise the entries the ramp fit
// keeps of the sampled colours as they are written: each channel (and with
// alpha output, 1 - alpha / 255 as a fourth) in thousandths.
ColourMapPlan PlanColourMap(const SampledLine& line, const ExportOptions& options);

// The same for another program: fitted in the space it blends in, and held
// to its most entries (Blender's 32) even without a fit request, when the
// line has more pixels than that.
ColourMapPlan PlanColourMap(const SampledLine& line, const ExportOptions& options, OutputFormat format);

// Where the format's program blends the map the options make.
BlendSpace BlendSpaceOf(OutputFormat format, const ExportOptions& options);

// Whether the format's map is fitted: a fit was asked for, or the line is
// longer than the program takes.
bool FitsFormat(const SampledLine& line, const ExportOptions& options, OutputFormat format);

// Each chosen format's plan; formats that blend alike and take as many
// entries share one fit.
struct FormatPlans {
  std::array<ColourMapPlan, kFormatCount> plans;
  const ColourMapPlan& Of(OutputFormat format) const { return plans[static_cast<std::size_t>(format)]; }
};
FormatPlans PlanFormats(const SampledLine& line, const ExportOptions& options);

// Whether the plan keeps pixel `index`; `nextKept` walks `kept` along with
// increasing indices.
bool KeepsPixel(const ColourMapPlan& plan, std::int64_t index, std::size_t& nextKept);

// A channel's written 3-decimal fraction of 255, as an integer count of
// thousandths: 128 gives 502 for "0.502".
int ChannelThousandths(int channel);

}  // namespace huestrip
