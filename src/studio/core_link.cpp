#include "studio/core_link.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "app/colour_map_entries.h"
#include "app/export_run.h"
#include "app/outcome_lines.h"
#include "app/output_texts.h"
#include "image/bmp_decoder.h"
#include "image/decoder.h"
#include "image/icon_file.h"
#include "image/jpeg_decoder.h"
#include "image/picture_file.h"
#include "image/png_decoder.h"
#include "system/system_file.h"

namespace huestrip {
namespace {

// The image registry and the open-file registry of today's export are
// process-wide; the studio's background jobs take turns with them.
std::mutex& CoreTurn() {
  static std::mutex turn;
  return turn;
}

constexpr ImageDecoder kDecoders[] = {
    {&ProbeIcon, &DecodeIcon, &ReleaseIcon, kIconFormatTag},
    {&ProbeBmp, &DecodeBmp, &ReleaseBmp, kBmpFormatTag},
    {&ProbePng, &DecodePng, &ReleasePng, kPngFormatTag},
    {&ProbeJpeg, &DecodeJpeg, &ReleaseJpeg, kJpegFormatTag},
};

// Rows go straight into the kept picture, at four bytes a pixel whatever the
// decoder writes; a reduced copy keeps every step-th pixel of every step-th
// row, which a row's later passes find again in the scratch row.
class WholePictureSink final : public SampleSink {
 public:
  WholePictureSink(StudioPicture& picture, int bytesPerPixel, LoadControl& control)
      : SampleSink(SampleLine::row, 0, picture.width, picture.height, bytesPerPixel),
        picture_(picture),
        control_(control) {}

  bool Allocate() {
    try {
      picture_.rgba.assign(static_cast<std::size_t>(picture_.keptWidth * picture_.keptHeight * 4), 0);
      if (picture_.Reduced()) scratch_.assign(static_cast<std::size_t>(Width() * BytesPerPixel()), std::byte{0});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::byte* RowBuffer(std::int64_t y) override {
    if (!picture_.Reduced()) return KeptRow(y);
    if (y % picture_.step == 0) CopyKeptColumns(y, Direction::intoScratch);
    return scratch_.data();
  }

  void RowDone(std::int64_t y) override {
    if (picture_.Reduced() && y % picture_.step == 0) CopyKeptColumns(y, Direction::intoPicture);
    control_.progress.store(static_cast<double>(y + 1) / static_cast<double>(Height()), std::memory_order_relaxed);
  }

  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override {
    const std::int64_t step = picture_.step;
    if (x < 0 || x >= Width() || y < 0 || y >= Height() || x % step != 0 || y % step != 0) return;
    std::memcpy(KeptRow(y) + KeptOffset(x), pixel, static_cast<std::size_t>(BytesPerPixel()));
  }

  // The decoder's blue, green, red (and alpha) become red, green, blue,
  // alpha, each row from its end, where the wider pixels do not yet overlap
  // the narrower ones still to be read.
  void Finish(bool alpha) {
    const int bytes = BytesPerPixel();
    for (std::int64_t row = 0; row < picture_.keptHeight; ++row) {
      std::uint8_t* pixels = picture_.rgba.data() + row * picture_.keptWidth * 4;
      for (std::int64_t x = picture_.keptWidth - 1; x >= 0; --x) {
        const std::uint8_t* from = pixels + KeptOffset(x * picture_.step);
        const std::uint8_t blue = from[0], green = from[1], red = from[2];
        const std::uint8_t opacity = alpha && bytes == 4 ? from[3] : 255;
        std::uint8_t* to = pixels + x * 4;
        to[0] = red;
        to[1] = green;
        to[2] = blue;
        to[3] = opacity;
      }
    }
    picture_.hasAlpha = alpha && bytes == 4;
  }

 private:
  enum class Direction { intoScratch, intoPicture };

  // A whole picture's rows are as the decoder writes them, pixel after
  // pixel; a reduced copy keeps each pixel at four bytes from the start.
  std::int64_t KeptOffset(std::int64_t x) const {
    return picture_.Reduced() ? x / picture_.step * 4 : x * BytesPerPixel();
  }

  std::byte* KeptRow(std::int64_t y) {
    return reinterpret_cast<std::byte*>(picture_.rgba.data()) + y / picture_.step * picture_.keptWidth * 4;
  }

  void CopyKeptColumns(std::int64_t y, Direction direction) {
    const auto bytes = static_cast<std::size_t>(BytesPerPixel());
    std::byte* kept = KeptRow(y);
    for (std::int64_t k = 0; k < picture_.keptWidth; ++k) {
      std::byte* inScratch = scratch_.data() + k * picture_.step * BytesPerPixel();
      std::byte* inPicture = kept + KeptOffset(k * picture_.step);
      if (direction == Direction::intoScratch) {
        std::memcpy(inScratch, inPicture, bytes);
      } else {
        std::memcpy(inPicture, inScratch, bytes);
      }
    }
  }

  StudioPicture& picture_;
  LoadControl& control_;
  std::vector<std::byte> scratch_;
};

LoadProblem LoadProblemOf(PictureFileProblem problem) {
  switch (problem) {
    case PictureFileProblem::none: return LoadProblem::none;
    case PictureFileProblem::noSuchFile: return LoadProblem::noSuchFile;
    case PictureFileProblem::noPermission: return LoadProblem::noPermission;
    case PictureFileProblem::pathTooLong: return LoadProblem::pathTooLong;
    case PictureFileProblem::linkLoop: return LoadProblem::linkLoop;
    case PictureFileProblem::inUse: return LoadProblem::inUse;
    case PictureFileProblem::notAFile: return LoadProblem::notAFile;
    case PictureFileProblem::readFailed: return LoadProblem::readFailed;
  }
  return LoadProblem::readFailed;
}

LoadProblem DecodeWhole(PictureStream& stream, LoadControl& control, const PictureLimits& limits,
                        StudioPicture& picture) {
  LoadProblem problem = LoadProblem::notAPicture;
  for (const ImageDecoder& decoder : kDecoders) {
    const ProbeOutcome probed = decoder.probe(stream);
    if (probed.result == ProbeResult::damaged) problem = probed.damage;
    if (probed.result == ProbeResult::unsupported) problem = LoadProblem::unsupportedColours;
    if (probed.result != ProbeResult::accepted) continue;
    picture.width = probed.width;
    picture.height = probed.height;
    if (probed.width > kLargestSide || probed.height > kLargestSide) {
      problem = LoadProblem::sideTooLong;
    } else {
      picture.step = ReductionStep(probed.width, probed.height, limits);
      picture.keptWidth = (probed.width + picture.step - 1) / picture.step;
      picture.keptHeight = (probed.height + picture.step - 1) / picture.step;
      WholePictureSink sink(picture, probed.bytesPerPixel, control);
      if (!sink.Allocate()) {
        problem = LoadProblem::tooLarge;
      } else {
        const DecodeResult decoded = decoder.decode(*probed.state, sink);
        problem = stream.SystemFailed() && decoded.problem != LoadProblem::none ? LoadProblem::readFailed
                                                                                : decoded.problem;
        if (problem == LoadProblem::none) sink.Finish(decoded.depth == 32);
      }
    }
    decoder.release(probed.state);
    return problem;
  }
  return stream.SystemFailed() ? LoadProblem::readFailed : problem;
}

// The report's lines end in CR; the window shows one line each.
std::vector<Text> ReportLines(const Text& report) {
  std::vector<Text> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find(u'\r', start)) != Text::npos; start = end + 1) {
    Text line = report.substr(start, end - start);
    while (!line.empty() && line.back() == u' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class StudioDialogs final : public ExportDialogs {
 public:
  explicit StudioDialogs(const Text& picture) : picture_(picture) {}
  Text ChooseInputFile(const Text&, const Text&, const Text&, std::int32_t) override { return picture_; }
  void ShowReport(const Text&, const Text& text) override { report = text; }
  Text report;

 private:
  Text picture_;
};

// Names in the window stay as they are.
Text AsItIs(const Text& name) { return name; }

}  // namespace

std::int64_t ReductionStep(std::int64_t width, std::int64_t height, const PictureLimits& limits) {
  if (width <= 0 || height <= 0 || width * height <= limits.largestKept) return 1;
  std::int64_t step = 2;
  while (((width + step - 1) / step) * ((height + step - 1) / step) > limits.largestReducedCopy) ++step;
  return step;
}

PictureLoad DecodeStudioPicture(const Text& path, LoadControl& control, const PictureLimits& limits) {
  PictureLoad load;
  const OpenedPicture opened = OpenPictureFile(path);
  if (opened.problem != PictureFileProblem::none) {
    load.problem = LoadProblemOf(opened.problem);
    return load;
  }
  PictureStream stream(opened.file, opened.size);
  load.problem = DecodeWhole(stream, control, limits, load.picture);
  ClosePictureFile(opened.file);
  load.cancelled = control.cancelled.load();
  if (load.problem != LoadProblem::none || load.cancelled) load.picture = {};
  return load;
}

LineLoad DecodeStudioLine(const Text& path, const SampleChoice& choice) {
  const std::lock_guard<std::mutex> turn(CoreTurn());
  LineLoad line;
  const LoadResult loaded = LoadImageFile(kNewHandle, path, choice);
  line.problem = loaded.problem;
  if (loaded.problem != LoadProblem::none) return line;
  RampSamples samples = SampleRamp(loaded.image, choice);
  ReleaseImage(loaded.image);
  if (!samples.pixelsRead) line.problem = LoadProblem::tooLarge;
  line.pixels = std::move(samples.pixels);
  return line;
}

std::vector<SampledPixel> SampleKeptLine(const StudioPicture& picture, const SampleChoice& choice) {
  std::vector<SampledPixel> pixels;
  if (picture.Reduced()) return pixels;
  const bool column = choice.line == SampleLine::column;
  const std::int64_t index = ChosenLineIndex(choice, picture.width, picture.height);
  const std::int64_t count = column ? picture.height : picture.width;
  if (index < 0 || index >= (column ? picture.width : picture.height)) return pixels;
  pixels.reserve(static_cast<std::size_t>(count));
  for (std::int64_t step = 0; step < count; ++step) {
    // A column runs from the bottom row up, as the export samples it.
    const std::int64_t x = column ? index : step;
    const std::int64_t y = column ? picture.height - 1 - step : index;
    const std::uint8_t* at = picture.rgba.data() + (y * picture.width + x) * 4;
    pixels.push_back({at[0], at[1], at[2], at[3], RampPosition(step, count)});
  }
  return pixels;
}

WrittenMap PlanWrittenMap(const std::vector<SampledPixel>& pixels, const ExportOptions& options) {
  RampSamples ramp;
  ramp.pixels = pixels;
  ramp.pixelsRead = true;
  const ColourMapPlan plan = ColourMapEntries(ramp, options);
  WrittenMap map;
  map.fitted = !plan.everyPixel;
  map.toleranceMet = plan.toleranceMet;
  Text colour;
  std::size_t nextKept = 0;
  for (std::size_t index = 0; index < pixels.size(); ++index) {
    const bool kept = plan.everyPixel ||
                      (nextKept < plan.kept.size() && plan.kept[nextKept] == static_cast<std::int64_t>(index));
    if (!kept) continue;
    ++nextKept;
    const SampledPixel& pixel = pixels[index];
    colour.clear();
    AppendColourText(colour, pixel.red, pixel.green, pixel.blue, pixel.alpha, options.colourSpace, options.alpha);
    Text line;
    AppendColourMapEntryLine(line, pixel.position, plan.positionDecimals, colour);
    map.entryLines.push_back(std::move(line));
  }
  map.entries = static_cast<std::int64_t>(map.entryLines.size());
  return map;
}

Text ColourMapBlockText(const WrittenMap& map) {
  Text text = ColourMapOpeningLine() + u"\n";
  for (const Text& line : map.entryLines) text += line + u"\n";
  return text + ColourMapClosingLine() + u"\n";
}

std::vector<Text> OutputPaths(const Text& picture, const ExportOptions& options) {
  const ExportNames names = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  return {names.colourMapPath, names.arrayPath, names.scenePath};
}

bool FileExists(const Text& path) { return IdentifyFile(path).has_value(); }

StudioExport RunStudioExport(const Text& picture, const ExportOptions& options) {
  const std::lock_guard<std::mutex> turn(CoreTurn());
  StudioDialogs dialogs(picture);
  const ExportOutcome outcome = ExportRun(dialogs, options);
  StudioExport result;
  result.pictureRead = outcome.pictureRead && !outcome.lineOutside && !outcome.outOfMemory;
  if (!result.pictureRead) {
    result.pictureReason = LoadProblemText(outcome.outOfMemory  ? LoadProblem::tooLarge
                                           : outcome.lineOutside ? LoadProblem::outsidePicture
                                                                 : outcome.loadProblem);
  }
  result.fileLines = ReportLines(dialogs.report);
  // The picture's own line of the report says less than the reason below.
  if (!outcome.pictureRead && !result.fileLines.empty()) result.fileLines.pop_back();
  if (result.pictureRead) {
    for (Text& line : ProblemLines(outcome, picture, AsItIs)) result.notes.push_back(std::move(line));
    for (Text& line : PovRayWarningLines(outcome, AsItIs)) result.notes.push_back(std::move(line));
    if (outcome.lineContent != LineContent::ramp) result.notes.push_back(u"warning: " + LineContentText(options, outcome));
  }
  return result;
}

}  // namespace huestrip
