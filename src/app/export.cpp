#include "app/export.h"

#include <algorithm>
#include <optional>

#include "app/colour_map_plan.h"
#include "image/picture_load.h"

namespace huestrip {
namespace {

// An output that is the picture itself (its own name, a link to it) would
// destroy the picture.
bool AnOutputIsThePicture(const Text& picture, const ExportNames& names, FileSystem& files) {
  const std::optional<FileIdentity> pictureIdentity = files.Identify(picture);
  if (!pictureIdentity) return false;
  return std::any_of(kOutputFiles.begin(), kOutputFiles.end(), [&](const OutputFile& output) {
    return files.Identify(names.PathOf(output.kind)) == pictureIdentity;
  });
}

ColourMapSummary SummaryOf(const ColourMapPlan& plan, const SampledLine& line) {
  ColourMapSummary summary;
  summary.sampled = static_cast<std::int64_t>(line.pixels.size());
  summary.fitted = !plan.everyPixel;
  summary.entries = plan.everyPixel ? summary.sampled : static_cast<std::int64_t>(plan.kept.size());
  summary.largestDeviation = plan.largestDeviation;
  summary.toleranceMet = plan.toleranceMet;
  return summary;
}

// How the report ends a file's line.
const char16_t* ReportEnding(const ExportResult& result, OutputKind kind) {
  if (result.state == ExportState::pictureUnread || result.state == ExportState::lineOutside) return u" not written ";
  return result.Written(kind) ? u" created " : u" could not be written ";
}

}  // namespace

bool ExportResult::AllWritten() const {
  return state == ExportState::written &&
         std::all_of(outputs.begin(), outputs.end(), [](WriteProblem problem) { return problem == WriteProblem::none; });
}

ExportResult Export(const Text& picture, const ExportOptions& options, FileSystem& files) {
  ExportResult result;
  result.names = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, an icon without pixels, a row it lacks) must not cost the user
  // earlier outputs.
  const LineLoad load = LoadSampledLine(picture, options.sample, files);
  result.loadProblem = load.problem;
  result.width = load.line.width;
  result.height = load.line.height;
  result.lineIndex = load.line.index;
  if (load.problem == LoadProblem::outsidePicture) {
    result.state = ExportState::lineOutside;
    return result;
  }
  if (load.problem != LoadProblem::none) return result;
  if (AnOutputIsThePicture(picture, result.names, files)) {
    result.state = ExportState::outputIsPicture;
    result.outputs.fill(WriteProblem::isThePicture);
    return result;
  }
  const ColourMapPlan plan = PlanColourMap(load.line, options);
  result.colourMap = SummaryOf(plan, load.line);
  result.outputs = WriteOutputFiles({result.names, load.line, plan, options}, files);
  result.state = ExportState::written;
  return result;
}

std::vector<Text> ReportLines(const ExportResult& result) {
  std::vector<const OutputFile*> ranked;
  for (const OutputFile& output : kOutputFiles) ranked.push_back(&output);
  std::sort(ranked.begin(), ranked.end(),
            [](const OutputFile* a, const OutputFile* b) { return a->reportRank < b->reportRank; });
  std::vector<Text> lines;
  const Text& baseName = result.names.baseName;
  for (const OutputFile* output : ranked) {
    lines.push_back(output->reportLabel + (output->namePrefix + baseName) + output->nameSuffix +
                    ReportEnding(result, output->kind));
  }
  if (result.state == ExportState::pictureUnread)
    lines.push_back(u"picture   :  " + result.names.fileName + u" could not be read ");
  return lines;
}

Text ReportText(const ExportResult& result) {
  Text text;
  for (const Text& line : ReportLines(result)) text += line + u"\r";
  return text;
}

}  // namespace huestrip
