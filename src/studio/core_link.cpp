#include "studio/core_link.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "app/colour_map_plan.h"
#include "app/export.h"
#include "app/output_files.h"
#include "app/outcome_messages.h"
#include "app/output_texts.h"
#include "image/band_sink.h"
#include "image/colour_profile.h"
#include "image/picture_load.h"
#include "image/line_sink.h"
#include "image/row_sink.h"

namespace huestrip {
namespace {

LineReading ReadingOf(const ExportOptions& options) {
  return {options.colourSpace == ColourSpace::srgb ? BandLight::linear : BandLight::asStored,
          options.applyColourProfile, nullptr};
}

// The colour profile a decode found, as the picture tells of it.
void DescribeProfile(const PictureDecode& decoded, StudioPicture& picture) {
  if (decoded.profileFit != ProfileFit::none)
    picture.colourProfile = ProfileDescription(decoded.colourProfile).value_or(u"unreadable");
  picture.profileFit = decoded.profileFit;
  picture.profile = decoded.colourProfile;
}

// A picture kept whole with 8-bit channels, as many as the decoder writes,
// has its rows written by the decoder straight into the kept pixels. Other
// rows pass through a scratch row in the decoder's own layout and are kept
// as blue, green, red and, for a layout with alpha, alpha of 8 bits; a
// reduced copy keeps every step-th pixel of every step-th row. A row handed
// out again (the passes of an interlaced picture) gets back what the passes
// before it left.
class WholePictureSink final : public RowSink {
 public:
  WholePictureSink(StudioPicture& picture, const PictureLimits& limits, LoadControl& control, RowSink* line,
                   const SampleChoice& choice, const LineReading& reading, const EarlyLine& early)
      : picture_(picture), limits_(limits), control_(control), line_(line), choice_(choice), reading_(reading),
        early_(early) {}

  // Whether the line's sink saw every row whole.
  bool LineTaken() const { return line_ != nullptr; }

  LoadProblem Begin(const PixelLayout& layout) override {
    layout_ = layout;
    // The line's sink gets a copy of each row, which only a decoder that
    // hands each row over once and whole gives it complete.
    if (line_ != nullptr && (layout.rowOrder != RowOrder::topDownOnce || line_->Begin(layout) != LoadProblem::none))
      line_ = nullptr;
    // A row and its band need only their own rows, a copy of 32 KiB each on
    // a wide picture; a column or a straight line needs them all.
    lineRows_ = {0, layout.height - 1};
    if (choice_.line == SampleLine::row) {
      const std::int64_t index = ChosenLineIndex(choice_, layout.width, layout.height);
      lineRows_ = {index - choice_.band, index + choice_.band};
    }
    // A row alone is had once its own row is decoded.
    if (line_ == nullptr || choice_.line != SampleLine::row || choice_.band > 1) early_ = nullptr;
    picture_.bitDepth = layout.channelBytes * 8;
    picture_.width = layout.width;
    picture_.height = layout.height;
    picture_.channels = layout.channels == 4 && !layout.alphaUnused ? 4 : 3;
    // A decoder gives back what it can before its first row to a sink that
    // keeps every row.
    picture_.step = ReductionStep(layout.width, layout.height, picture_.channels, limits_, layout.keptDecoderBytes);
    if (picture_.step > 1 && picture_.channels == 4) KeepAlphaApart();
    if (picture_.step > 1)
      picture_.step = ReductionStep(layout.width, layout.height, picture_.channels, limits_, layout.decoderBytes);
    picture_.keptWidth = (layout.width + picture_.step - 1) / picture_.step;
    picture_.keptHeight = (layout.height + picture_.step - 1) / picture_.step;
    direct_ = picture_.step == 1 && layout.channelBytes == 1 && layout.channels == picture_.channels;
    const auto keptBytes = static_cast<std::size_t>(picture_.keptWidth * picture_.keptHeight * picture_.channels);
    try {
      // Rows handed over once and whole write every kept pixel; rows in
      // parts or pixels one by one leave the others black.
      if (layout.rowOrder == RowOrder::topDownOnce) {
        picture_.pixels.resize(keptBytes);
      } else {
        picture_.pixels.assign(keptBytes, 0);
      }
      // Rows that are not kept, or kept in another layout, are written here.
      scratch_.assign(static_cast<std::size_t>(layout.width * layout.BytesPerPixel()), std::byte{0});
      if (!direct_) visited_.assign(static_cast<std::size_t>(picture_.keptHeight), false);
    } catch (const std::bad_alloc&) {
      return LoadProblem::tooLarge;
    }
    return LoadProblem::none;
  }

  std::byte* RowBuffer(std::int64_t y) override {
    if (direct_) return Kept(y) ? reinterpret_cast<std::byte*>(KeptPixel(0, y)) : scratch_.data();
    if (!Kept(y)) return scratch_.data();
    const auto row = static_cast<std::size_t>(y / picture_.step);
    if (!visited_[row]) {
      std::fill(scratch_.begin(), scratch_.end(), std::byte{0});
      visited_[row] = true;
    } else {
      for (std::int64_t k = 0; k < picture_.keptWidth; ++k) ToLayout(KeptPixel(k * picture_.step, y), ScratchPixel(k));
    }
    return scratch_.data();
  }

  void RowDone(std::int64_t y) override {
    if (picture_.alphaApart && !KeepAlphaRuns()) ReduceNow(y);
    rowsDone_ = y + 1;
    if (line_ != nullptr && y >= lineRows_[0] && y <= lineRows_[1]) {
      std::memcpy(line_->RowBuffer(y), RowAt(y), static_cast<std::size_t>(layout_.width * layout_.BytesPerPixel()));
      line_->RowDone(y);
      if (early_ && y == ChosenLineIndex(choice_, layout_.width, layout_.height)) SendEarlyLine(y);
    }
    if (!direct_ && Kept(y) && layout_.channelBytes == 1) {
      KeepEightBitRow(y);
    } else if (!direct_ && Kept(y)) {
      for (std::int64_t k = 0; k < picture_.keptWidth; ++k) FromLayout(ScratchPixel(k), KeptPixel(k * picture_.step, y));
    }
    control_.progress.store(static_cast<double>(y + 1) / static_cast<double>(layout_.height), std::memory_order_relaxed);
  }

  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override {
    line_ = nullptr;  // pixels one by one: the line is read on its own
    if (picture_.alphaApart) ReduceNow(rowsDone_);
    if (x < 0 || x >= layout_.width || y < 0 || x % picture_.step != 0 || !Kept(y)) return;
    FromLayout(pixel, KeptPixel(x, y));
  }

  bool Stopped() const override { return outOfMemory_ || control_.cancelled.load(std::memory_order_relaxed); }

  // Whether the kept pixels could not be had.
  bool OutOfMemory() const { return outOfMemory_; }

  bool KeepsRows() const override { return picture_.step == 1; }

  // The kept pixels themselves, where they are the picture's own in the
  // decoder's layout; their line is then sampled from them.
  std::uint8_t* KeptBlock() override {
    if (!direct_) return nullptr;
    line_ = nullptr;
    early_ = nullptr;
    return picture_.pixels.data();
  }

  void KeptBlockDone() override { control_.progress.store(1.0, std::memory_order_relaxed); }

 private:
  // A picture with alpha whose four bytes a pixel do not fit, where three
  // do with room for the alpha's runs: a decoder that hands its rows over
  // once each, from the top (so that each row's runs are made once), and
  // holds little of its own.
  void KeepAlphaApart() {
    if (layout_.rowOrder != RowOrder::topDownOnce) return;
    const std::int64_t rows = layout_.height;
    const std::int64_t leastRuns = (rows + 1) * std::int64_t{sizeof(std::uint64_t)} + rows * 5;
    if (ReductionStep(layout_.width, layout_.height, 3, limits_, layout_.decoderBytes + leastRuns) != 1) return;
    picture_.channels = 3;
    picture_.step = 1;
    picture_.alphaApart = true;
    alphaRoom_ = limits_.largestHeldBytes - layout_.width * layout_.height * 3 - layout_.decoderBytes;
    picture_.alphaRuns.rowStart.assign(1, 0);
  }

  // The row's alpha as runs after those of the rows above it; false once
  // the runs outgrow their room.
  bool KeepAlphaRuns() {
    AlphaRuns& runs = picture_.alphaRuns;
    const std::byte* pixel = scratch_.data();
    const int bytes = layout_.BytesPerPixel();
    std::uint8_t value = Channel(pixel, 3);
    for (std::int64_t x = 1; x <= layout_.width; ++x) {
      const std::uint8_t next = x < layout_.width ? Channel(pixel + x * bytes, 3) : value;
      if (x < layout_.width && next == value) continue;
      runs.end.push_back(static_cast<std::uint32_t>(x));
      runs.value.push_back(value);
      value = next;
    }
    runs.rowStart.push_back(runs.end.size());
    return runs.Bytes() <= alphaRoom_;
  }

  // Gives up keeping the alpha apart: the rows above `rows` so far kept go
  // into a reduced copy of four bytes a pixel, and the rest of the rows
  // follow there.
  void ReduceNow(std::int64_t rows) {
    const std::int64_t step = ReductionStep(layout_.width, layout_.height, 4, limits_, layout_.decoderBytes);
    const std::int64_t keptWidth = (layout_.width + step - 1) / step;
    const std::int64_t keptHeight = (layout_.height + step - 1) / step;
    KeptPixels reduced;
    try {
      reduced.resize(static_cast<std::size_t>(keptWidth * keptHeight * 4));
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return;
    }
    for (std::int64_t y = 0; y < rows && y < layout_.height; y += step)
      for (std::int64_t x = 0; x < layout_.width; x += step) {
        const std::uint8_t* from = picture_.KeptPixel(x, y);
        std::uint8_t* to = reduced.data() + ((y / step) * keptWidth + x / step) * 4;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = picture_.alphaRuns.At(x, y);
      }
    picture_.pixels.swap(reduced);
    picture_.alphaRuns = {};
    picture_.alphaApart = false;
    picture_.channels = 4;
    picture_.step = step;
    picture_.keptWidth = keptWidth;
    picture_.keptHeight = keptHeight;
    visited_.assign(static_cast<std::size_t>(keptHeight), false);
  }

  // The row as the decode's own line will be if nothing after it changes
  // it: alpha as the layout says, the layout's profile fitting.
  void SendEarlyLine(std::int64_t y) {
    const EarlyLine early = std::exchange(early_, nullptr);
    LineSink sink(choice_);
    if (sink.Begin(layout_) != LoadProblem::none) return;
    std::memcpy(sink.RowBuffer(y), RowAt(y), static_cast<std::size_t>(layout_.width * layout_.BytesPerPixel()));
    sink.RowDone(y);
    PictureDecode decoded;
    decoded.width = layout_.width;
    decoded.height = layout_.height;
    decoded.hasAlpha = layout_.channels == 4 && !layout_.alphaUnused;
    decoded.colourProfile.assign(layout_.colourProfile.begin(), layout_.colourProfile.end());
    decoded.profileFit = layout_.colourProfile.empty() ? ProfileFit::none : ProfileFit::fits;
    StudioPicture shape;
    shape.width = picture_.width;
    shape.height = picture_.height;
    shape.step = picture_.step;
    shape.keptWidth = picture_.keptWidth;
    shape.keptHeight = picture_.keptHeight;
    shape.hasAlpha = decoded.hasAlpha;
    shape.bitDepth = picture_.bitDepth;
    shape.channels = picture_.channels;
    DescribeProfile(decoded, shape);
    SampledLine line = sink.TakeLine(decoded.hasAlpha);
    early(SampledLineOf(std::move(decoded), std::move(line), reading_).line, std::move(shape));
  }

  bool Kept(std::int64_t y) const { return y >= 0 && y < layout_.height && y % picture_.step == 0; }

  // Where the decoder wrote row y.
  const std::byte* RowAt(std::int64_t y) {
    return direct_ && Kept(y) ? reinterpret_cast<const std::byte*>(KeptPixel(0, y)) : scratch_.data();
  }

  std::uint8_t* KeptPixel(std::int64_t x, std::int64_t y) {
    return picture_.pixels.data() + ((y / picture_.step) * picture_.keptWidth + x / picture_.step) * picture_.channels;
  }

  std::byte* ScratchPixel(std::int64_t k) { return scratch_.data() + k * picture_.step * layout_.BytesPerPixel(); }

  // The common case of a reduced copy, in a tight loop: 8-bit channels.
  void KeepEightBitRow(std::int64_t y) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(scratch_.data());
    std::uint8_t* to = KeptPixel(0, y);
    const std::int64_t stride = picture_.step * layout_.channels;
    if (picture_.channels == 4) {
      for (std::int64_t k = 0; k < picture_.keptWidth; ++k, from += stride, to += 4) std::memcpy(to, from, 4);
      return;
    }
    for (std::int64_t k = 0; k < picture_.keptWidth; ++k, from += stride, to += 3) std::memcpy(to, from, 3);
  }

  // A channel of the layout: its high byte, which is what the texts write.
  std::uint8_t Channel(const std::byte* pixel, int channel) const {
    const std::byte* at = pixel + channel * layout_.channelBytes;
    if (layout_.channelBytes == 1) return std::to_integer<std::uint8_t>(*at);
    // Copied out with memcpy, since the address need not be aligned for 16 bits. The low byte is
    // cut, not rounded: 0x12FF gives 0x12.
    std::uint16_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return static_cast<std::uint8_t>(value >> 8);
  }

  void FromLayout(const std::byte* pixel, std::uint8_t* kept) const {
    for (int channel = 0; channel < picture_.channels; ++channel) kept[channel] = Channel(pixel, channel);
  }

  // The kept pixel back in the layout; a 16-bit channel keeps its high byte.
  void ToLayout(const std::uint8_t* kept, std::byte* pixel) const {
    for (int channel = 0; channel < layout_.channels; ++channel) {
      const std::uint8_t value = channel < picture_.channels ? kept[channel] : std::uint8_t{255};
      std::byte* at = pixel + channel * layout_.channelBytes;
      if (layout_.channelBytes == 1) {
        *at = static_cast<std::byte>(value);
      } else {
        const auto wide = static_cast<std::uint16_t>(value * 257);
        std::memcpy(at, &wide, sizeof wide);
      }
    }
  }

  StudioPicture& picture_;
  const PictureLimits& limits_;
  LoadControl& control_;
  RowSink* line_;
  SampleChoice choice_;
  LineReading reading_;
  EarlyLine early_;
  std::array<std::int64_t, 2> lineRows_{};
  PixelLayout layout_;
  bool direct_ = false;  // the decoder writes the kept rows itself
  std::int64_t alphaRoom_ = 0;
  std::int64_t rowsDone_ = 0;
  bool outOfMemory_ = false;
  std::vector<std::byte> scratch_;
  std::vector<bool> visited_;
};

}  // namespace

std::uint8_t AlphaRuns::At(std::int64_t x, std::int64_t y) const {
  if (Opaque()) return 255;
  const auto first = end.begin() + static_cast<std::ptrdiff_t>(rowStart[static_cast<std::size_t>(y)]);
  const auto last = end.begin() + static_cast<std::ptrdiff_t>(rowStart[static_cast<std::size_t>(y) + 1]);
  const auto run = std::upper_bound(first, last, static_cast<std::uint32_t>(x));
  return run == last ? 255 : value[static_cast<std::size_t>(run - end.begin())];
}

std::vector<std::uint8_t> ThinnedPixels(const StudioPicture& picture, std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> thinned;
  if (width <= 0 || height <= 0 || picture.keptWidth <= 0 || picture.keptHeight <= 0) return thinned;
  thinned.reserve(static_cast<std::size_t>(width * height * 4));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t keptY = std::min((2 * y + 1) * picture.keptHeight / (2 * height), picture.keptHeight - 1);
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int64_t keptX = std::min((2 * x + 1) * picture.keptWidth / (2 * width), picture.keptWidth - 1);
      const std::uint8_t* pixel = picture.KeptPixel(keptX, keptY);
      thinned.insert(thinned.end(), {pixel[0], pixel[1], pixel[2], picture.KeptAlpha(keptX, keptY)});
    }
  }
  return thinned;
}

std::int64_t ReductionStep(std::int64_t width, std::int64_t height, int channels, const PictureLimits& limits,
                           std::int64_t decoderBytes) {
  if (width <= 0 || height <= 0) return 1;
  const std::int64_t perPixel = std::max(channels, 1);
  const std::int64_t held = limits.largestHeldBytes - std::max<std::int64_t>(decoderBytes, 0);
  const std::int64_t room = std::min(limits.largestKeptBytes, held);
  if (room > 0 && width * height <= room / perPixel) return 1;
  std::int64_t step = 2;
  while (((width + step - 1) / step) * ((height + step - 1) / step) > limits.largestReducedCopy) ++step;
  return step;
}

PictureLoad DecodeStudioPicture(const Text& path, FileSystem& files, LoadControl& control,
                                const PictureLimits& limits, const std::optional<ExportOptions>& lineOptions,
                                const EarlyLine& early) {
  PictureLoad load;
  // The line the options name is sampled from the same rows, as
  // DecodeStudioLineWith would read it from the file again.
  std::optional<LineSink> lineSink;
  std::optional<BandSink> bandSink;
  LineReading reading;
  RowSink* line = nullptr;
  if (lineOptions) {
    reading = ReadingOf(*lineOptions);
    const SampleChoice& choice = lineOptions->sample;
    if (choice.band > 1 || choice.line == SampleLine::straight)
      line = &bandSink.emplace(choice, reading.bandLight, nullptr,
                               reading.applyProfile ? BandProfile::toSrgb : BandProfile::asStored);
    else
      line = &lineSink.emplace(choice);
  }
  WholePictureSink sink(load.picture, limits, control, line, lineOptions ? lineOptions->sample : SampleChoice(), reading,
                        early);
  PictureDecode decoded = DecodePicture(path, files, sink);
  load.problem = sink.OutOfMemory() ? PictureProblem(LoadProblem::tooLarge) : decoded.problem;
  // Alpha kept apart that is 255 everywhere needs no runs.
  if (AlphaRuns& runs = load.picture.alphaRuns; !runs.Opaque()) {
    const bool opaque = runs.end.size() + 1 == runs.rowStart.size() &&
                        std::all_of(runs.value.begin(), runs.value.end(), [](std::uint8_t v) { return v == 255; });
    if (opaque) runs = {};
  }
  load.picture.hasAlpha = decoded.hasAlpha;
  DescribeProfile(decoded, load.picture);
  // A decoder may write rows of four bytes and find only at the end that the
  // fourth carried no alpha (a BMP's unused byte is 0): the picture is opaque.
  if (!decoded.hasAlpha && load.picture.channels == 4)
    for (std::size_t at = 3; at < load.picture.pixels.size(); at += 4) load.picture.pixels[at] = 255;
  load.cancelled = control.cancelled.load();
  if (load.problem != LoadProblem::none || load.cancelled) {
    load.picture = {};
  } else if (sink.LineTaken()) {
    SampledLine taken = lineSink ? lineSink->TakeLine(decoded.hasAlpha) : bandSink->TakeLine(decoded.hasAlpha);
    LineLoad finished = SampledLineOf(std::move(decoded), std::move(taken), reading);
    if (finished.problem == LoadProblem::none) load.line = PictureLoad::TakenLine{std::move(finished.line), *lineOptions};
  }
  return load;
}

bool SameLine(const SampledLine& a, const SampledLine& b) {
  const auto same = [](const LinePixel& p, const LinePixel& q) {
    return p.red == q.red && p.green == q.green && p.blue == q.blue && p.alpha == q.alpha;
  };
  return a.width == b.width && a.height == b.height && a.line == b.line && a.index == b.index &&
         a.hasAlpha == b.hasAlpha && a.bitDepth == b.bitDepth && a.fewestAveraged == b.fewestAveraged &&
         a.mostAveraged == b.mostAveraged && a.profileApplied == b.profileApplied &&
         std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), b.pixels.end(), same);
}

StudioLine DecodeStudioLine(const Text& path, const SampleChoice& choice, FileSystem& files) {
  LineLoad loaded = LoadSampledLine(path, choice, files);
  return {loaded.problem, std::move(loaded.line)};
}

StudioLine DecodeStudioLineWith(const Text& path, const ExportOptions& options, FileSystem& files) {
  LineLoad loaded = LoadSampledLine(path, options.sample, files, ReadingOf(options));
  return {loaded.problem, std::move(loaded.line)};
}

namespace {

// The line the choice names, as the export names it, with no pixels yet.
SampledLine UnsampledLine(const StudioPicture& picture, const SampleChoice& choice) {
  SampledLine line;
  line.width = picture.width;
  line.height = picture.height;
  line.line = choice.line;
  line.index = ChosenLineIndex(choice, picture.width, picture.height);
  line.hasAlpha = picture.hasAlpha;
  return line;
}

}  // namespace

SampledLine SampleKeptLine(const StudioPicture& picture, const SampleChoice& choice) {
  SampledLine line = UnsampledLine(picture, choice);
  line.bitDepth = 8;
  const bool column = choice.line == SampleLine::column;
  const std::int64_t count = column ? picture.height : picture.width;
  if (picture.Reduced() || choice.line == SampleLine::straight || line.index < 0 ||
      line.index >= (column ? picture.width : picture.height))
    return line;
  line.pixels.reserve(static_cast<std::size_t>(count));
  for (std::int64_t step = 0; step < count; ++step) {
    // A column runs from the bottom row up, as the export samples it.
    const std::int64_t x = column ? line.index : step;
    const std::int64_t y = column ? picture.height - 1 - step : line.index;
    const std::uint8_t* at = picture.KeptPixel(x, y);
    line.pixels.push_back({at[2], at[1], at[0], picture.KeptAlpha(x, y)});
  }
  return line;
}

namespace {

// The columns of row y that a band reaching `reach` pixels from the line
// between `from` and `to` may touch, first and last; none when first is the
// larger. The line's points lie within half a pixel of the straight segment,
// and each of the band's within half a pixel more of its offset.
std::array<std::int64_t, 2> BandColumns(PixelPoint from, PixelPoint to, std::int64_t reach, std::int64_t y,
                                        std::int64_t width) {
  const double top = static_cast<double>(y - reach), bottom = static_cast<double>(y + reach);
  const double x0 = static_cast<double>(from.x), y0 = static_cast<double>(from.y);
  const double x1 = static_cast<double>(to.x), y1 = static_cast<double>(to.y);
  double low = 0, high = 0;
  if (from.y == to.y) {
    if (y0 < top || y0 > bottom) return {1, 0};
    low = std::min(x0, x1);
    high = std::max(x0, x1);
  } else {
    double first = (top - y0) / (y1 - y0), last = (bottom - y0) / (y1 - y0);
    if (first > last) std::swap(first, last);
    first = std::max(first, 0.0);
    last = std::min(last, 1.0);
    if (first > last) return {1, 0};
    low = std::min(x0 + first * (x1 - x0), x0 + last * (x1 - x0));
    high = std::max(x0 + first * (x1 - x0), x0 + last * (x1 - x0));
  }
  return {std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(low)) - reach),
          std::min<std::int64_t>(width - 1, static_cast<std::int64_t>(std::ceil(high)) + reach)};
}

// A band across the line, or a straight line: the kept rows the band
// touches go through the export's own band sampler, as the decoder's rows
// would, each with just the pixels the band may take.
SampledLine SampleKeptBand(const StudioPicture& picture, const SampleChoice& choice, const LineReading& reading) {
  const bool alpha = picture.channels == 4 || picture.alphaApart;
  const int channels = alpha ? 4 : 3;
  PixelLayout layout{picture.width, picture.height, channels, 1, RowOrder::topDownOnce, alpha && !picture.hasAlpha};
  if (reading.applyProfile && picture.profileFit == ProfileFit::fits) layout.colourProfile = picture.profile;
  BandSink sink(choice, reading.bandLight, nullptr, reading.applyProfile ? BandProfile::toSrgb : BandProfile::asStored);
  const std::optional<std::array<PixelPoint, 2>> ends = LineEnds(choice, picture.width, picture.height);
  if (!ends || sink.Begin(layout) != LoadProblem::none) return UnsampledLine(picture, choice);
  const std::int64_t reach = std::max<std::int64_t>(choice.band, 1) / 2 + 2;
  const std::int64_t top = std::max<std::int64_t>(0, std::min((*ends)[0].y, (*ends)[1].y) - reach);
  const std::int64_t bottom = std::min(picture.height - 1, std::max((*ends)[0].y, (*ends)[1].y) + reach);
  for (std::int64_t y = top; y <= bottom; ++y) {
    const auto [first, last] = BandColumns((*ends)[0], (*ends)[1], reach, y, picture.width);
    if (first > last) continue;
    // The kept pixels are in the decoders' own layout, but for alpha kept
    // apart.
    std::byte* row = sink.RowBuffer(y) + first * channels;
    if (!picture.alphaApart) {
      std::memcpy(row, picture.KeptPixel(first, y), static_cast<std::size_t>((last - first + 1) * channels));
    } else {
      for (std::int64_t x = first; x <= last; ++x, row += 4) {
        std::memcpy(row, picture.KeptPixel(x, y), 3);
        row[3] = std::byte{picture.alphaRuns.At(x, y)};
      }
    }
    sink.RowDone(y);
  }
  return sink.TakeLine(picture.hasAlpha);
}

}  // namespace

SampledLine SampleKeptPicture(const StudioPicture& picture, const ExportOptions& options) {
  const SampleChoice& choice = options.sample;
  if (picture.Reduced()) return UnsampledLine(picture, choice);
  const LineReading reading = ReadingOf(options);
  SampledLine line = choice.band > 1 || choice.line == SampleLine::straight ? SampleKeptBand(picture, choice, reading)
                                                                          : SampleKeptLine(picture, choice);
  // Finished as the export finishes the line it decodes: the colour
  // profile applied where it is asked for and was not applied already.
  PictureDecode decoded;
  decoded.width = picture.width;
  decoded.height = picture.height;
  decoded.hasAlpha = picture.hasAlpha;
  decoded.colourProfile = picture.profile;
  decoded.profileFit = picture.profileFit;
  return SampledLineOf(std::move(decoded), std::move(line), reading).line;
}

SampledLine SampleReducedLine(const StudioPicture& picture, const SampleChoice& choice) {
  SampledLine line = UnsampledLine(picture, choice);
  const bool column = choice.line == SampleLine::column;
  if (choice.line == SampleLine::straight || line.index < 0 || line.index >= (column ? picture.width : picture.height))
    return line;
  const std::int64_t across = std::min(line.index / picture.step, (column ? picture.keptWidth : picture.keptHeight) - 1);
  const std::int64_t count = column ? picture.keptHeight : picture.keptWidth;
  line.pixels.reserve(static_cast<std::size_t>(count));
  for (std::int64_t step = 0; step < count; ++step) {
    const std::int64_t x = column ? across : step;
    const std::int64_t y = column ? picture.keptHeight - 1 - step : across;
    const std::uint8_t* at = picture.KeptPixel(x, y);
    line.pixels.push_back({at[2], at[1], at[0], picture.KeptAlpha(x, y)});
  }
  return line;
}

namespace {

OutputFormat FirstFormat(const ExportOptions& options) {
  for (const FormatSpec& spec : kFormats)
    if (options.formats.Has(spec.format)) return spec.format;
  return OutputFormat::pov;
}

// The one file a program other than POV-Ray gets.
std::optional<OutputKind> OwnFileOf(OutputFormat format) {
  for (const OutputFile& output : kOutputFiles)
    if (output.formats == FormatSet::Of({format})) return output.kind;
  return std::nullopt;
}

}  // namespace

WrittenMap PlanWrittenMap(const Text& picture, const SampledLine& line, const ExportOptions& options) {
  const OutputFormat format = FirstFormat(options);
  ExportOptions forFormat = options;
  forFormat.formats = FormatSet::Of({format});
  const ColourMapPlan plan = PlanColourMap(line, forFormat, format);
  const ExportNames names = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  WrittenMap map;
  map.format = format;
  map.linearLight = BlendSpaceOf(format, forFormat) == BlendSpace::linearLight;
  map.blendAsStored = format == OutputFormat::pov38 && options.colourSpace == ColourSpace::srgb && !options.linearLight;
  if (const std::optional<OutputKind> own = OwnFileOf(format)) {
    const OutputText text = MakeOutputText(*own, ExportContent{names, line, plan, forFormat});
    for (std::size_t at = 0; at < text.TextCount(); ++at) map.fileText += Text(text.TextAt(at)) + u"\n";
  }
  // A program whose stops carry no opacity shows the colours alone.
  if (!FormatSpecOf(format).carriesAlpha) forFormat.alpha = AlphaOutput::none;
  map.written = WrittenColourMapValues(ExportContent{names, line, plan, forFormat});
  map.fitted = !plan.everyPixel;
  map.toleranceMet = plan.toleranceMet;
  map.entries = static_cast<std::int64_t>(map.written.entries.size());
  return map;
}

WrittenColourMap BlendedColourMap(const WrittenMap& map) {
  WrittenColourMap blended = ColourMapOf(map.written);
  blended.srgb = map.linearLight;
  return blended;
}

Text ColourMapBlockText(const WrittenMap& map) {
  if (map.format != OutputFormat::pov && map.format != OutputFormat::pov38) return map.fileText;
  Text text = ColourMapOpeningText() + u"\n";
  if (map.blendAsStored) text += BlendAsStoredText() + u"\n";
  Text written;
  for (const ColourMapEntry& entry : map.written.entries) {
    written.clear();
    AppendColourMapEntryText(written, map.written.form, entry);
    text += written + u"\n";
  }
  return text + ColourMapClosingText() + u"\n";
}

std::vector<Text> OutputPaths(const Text& picture, const ExportOptions& options) {
  const ExportNames names = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  std::vector<const OutputFile*> ranked;
  for (const OutputFile& output : kOutputFiles)
    if (IsOutputChosen(output.kind, options)) ranked.push_back(&output);
  std::sort(ranked.begin(), ranked.end(),
            [](const OutputFile* a, const OutputFile* b) { return a->reportRank < b->reportRank; });
  std::vector<Text> paths;
  for (const OutputFile* output : ranked) paths.push_back(names.PathOf(output->kind));
  return paths;
}

StudioExport RunStudioExport(const Text& picture, const ExportOptions& options, FileSystem& files) {
  const ExportResult result = Export(picture, options, files);
  StudioExport exported;
  exported.pictureRead = result.state == ExportState::written || result.state == ExportState::outputIsPicture;
  if (result.state == ExportState::pictureUnread) exported.pictureReason = LoadProblemText(result.read.problem);
  if (result.state == ExportState::lineOutside) exported.pictureReason = MissingLineMessage(picture, options, result.read);
  if (result.state == ExportState::outOfMemory) exported.pictureReason = LoadProblemText(LoadProblem::tooLarge);
  for (Text entry : ReportEntries(result.state, result.files, result.names)) {
    while (!entry.empty() && entry.back() == u' ') entry.pop_back();
    exported.reportEntries.push_back(std::move(entry));
  }
  // The picture's own line of the report says less than the reason.
  if (result.state == ExportState::pictureUnread && !exported.reportEntries.empty()) exported.reportEntries.pop_back();
  if (exported.pictureRead) {
    for (Text& message : ProblemMessages(result.state, result.read.problem, result.files, result.names))
      exported.notes.push_back(std::move(message));
    for (Text& message : PovRayWarnings(result.files, result.maps.colourMap, result.include, result.names))
      exported.notes.push_back(std::move(message));
    if (result.read.line.content != LineContent::ramp)
      exported.notes.push_back(u"warning: " + LineContentText(options, result.read.line));
  }
  return exported;
}

}  // namespace huestrip
