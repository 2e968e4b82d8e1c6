/*
 * Keeps the pixels under a sampled line and its band while a picture is decoded, then averages
 * them into one colour a sample. Begin must run first: it lays out the points, indexes the inside
 * ones by row and sizes the buffers. Decoded pixels then arrive as whole rows, through RowBuffer
 * and RowDone, or singly through Put, and both ways end in kept_. TakeLine reads kept_ at the end,
 * converts the colours when a profile is given and takes the means.
 */
#include "image/band_sink.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "image/colour_profile.h"

namespace huestrip {
namespace {

bool Inside(const PixelPoint& point, std::int64_t width, std::int64_t height) {
  return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

}  // namespace

// The colours are converted in a packed copy of red, green, blue triples and written back only on
// success, so a refused profile changes nothing. Alpha takes no part.
bool ApplyProfile(std::span<const std::byte> profile, std::span<BandPixel> pixels, int bitDepth) {
  std::vector<std::uint16_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const BandPixel& pixel : pixels) rgb.insert(rgb.end(), {pixel[0], pixel[1], pixel[2]});
  if (!ConvertToSrgb(profile, rgb, bitDepth)) return false;
  for (std::size_t at = 0; at < pixels.size(); ++at)
    for (std::size_t channel = 0; channel < 3; ++channel) pixels[at][channel] = rgb[at * 3 + channel];
  return true;
}

std::optional<std::vector<PixelPoint>> LinePoints(const SampleChoice& choice, std::int64_t width,
                                                  std::int64_t height) {
  if (choice.line == SampleLine::straight) {
    const PixelPoint from{choice.ends[0], choice.ends[1]};
    const PixelPoint to{choice.ends[2], choice.ends[3]};
    if (!Inside(from, width, height) || !Inside(to, width, height)) return std::nullopt;
    return StraightLinePoints(from, to);
  }
  const bool row = choice.line == SampleLine::row;
  const std::int64_t index = ChosenLineIndex(choice, width, height);
  if (index < 0 || index >= (row ? height : width)) return std::nullopt;
  // A column runs from the bottom row up, so that its map fits gradient y
  // with 0 at the horizon.
  return row ? StraightLinePoints({0, index}, {width - 1, index}) : StraightLinePoints({index, height - 1}, {index, 0});
}

LoadProblem BandSink::Begin(const PixelLayout& layout) {
  layout_ = layout;
  try {
    const std::optional<std::vector<PixelPoint>> line = LinePoints(choice_, layout.width, layout.height);
    if (!line) return LoadProblem::outsidePicture;
    // No point of a band lies inside the picture farther from the line than
    // its width and height together: a wider band takes no more pixels, and
    // only costs memory.
    const std::int64_t band = std::min(choice_.band, layout.width + layout.height);
    std::optional<SamplePoints> points = BandAcross(*line, band, layout.width, layout.height);
    if (!points) return LoadProblem::tooLarge;
    // Point k of sample s sits at s * band + k, which TakeLine relies on. Points outside the
    // picture keep their slots and are only flagged, so that this arithmetic holds.
    points_ = std::move(*points);
    // The inside points by row, and along each row by column, so that a row
    // finds its points at once and Put a pixel's by a search.
    for (std::size_t at = 0; at < points_.points.size(); ++at)
      if (points_.inside[at]) byRow_.push_back(static_cast<std::int64_t>(at));
    // Points at the same pixel compare equal and so end up side by side, which lets Put fill them
    // all in one run.
    const auto before = [&](std::int64_t a, std::int64_t b) {
      const PixelPoint& p = points_.points[static_cast<std::size_t>(a)];
      const PixelPoint& q = points_.points[static_cast<std::size_t>(b)];
      return p.y != q.y ? p.y < q.y : p.x < q.x;
    };
    std::sort(byRow_.begin(), byRow_.end(), before);
    rowStart_.assign(static_cast<std::size_t>(layout.height) + 1, 0);
    for (const std::int64_t at : byRow_) {
      const std::int64_t y = points_.points[static_cast<std::size_t>(at)].y;
      // Counting one slot further on makes the running sum below give each row's start. Rows with
      // 2, 0 and 1 points count as 0, 2, 0, 1 and sum to 0, 2, 2, 3: row 1 is the empty range 2 to
      // 2, and row 2 is 2 to 3.
      ++rowStart_[static_cast<std::size_t>(y) + 1];
    }
    for (std::size_t y = 1; y < rowStart_.size(); ++y) rowStart_[y] += rowStart_[y - 1];
    const auto bytes = static_cast<std::size_t>(layout.BytesPerPixel());
    // Outside points get room too, so a point's index alone locates its pixel.
    kept_.assign(points_.points.size() * bytes, std::byte{0});
    scratch_.assign(static_cast<std::size_t>(layout.width) * bytes, std::byte{0});
  } catch (const std::bad_alloc&) {
    return LoadProblem::tooLarge;
  } catch (const std::length_error&) {
    // A vector asked for more elements than it can ever hold throws length_error instead of
    // bad_alloc.
    return LoadProblem::tooLarge;
  }
  return LoadProblem::none;
}

std::span<const std::int64_t> BandSink::PointsOfRow(std::int64_t y) const {
  if (y < 0 || y >= layout_.height) return {};
  const auto first = static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(y)]);
  const auto last = static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(y) + 1]);
  return std::span<const std::int64_t>(byRow_).subspan(first, last - first);
}

std::size_t BandSink::PixelBytes() const { return static_cast<std::size_t>(layout_.BytesPerPixel()); }

std::byte* BandSink::KeptPixel(std::int64_t point) {
  return kept_.data() + static_cast<std::size_t>(point) * PixelBytes();
}

std::byte* BandSink::RowPixel(std::int64_t point) {
  return scratch_.data() + static_cast<std::size_t>(points_.points[static_cast<std::size_t>(point)].x) * PixelBytes();
}

// Every row shares the one scratch buffer, so RowDone must save a row before the next RowBuffer
// call. Only the kept pixels are restored; the others still hold whatever an earlier row left
// there.
std::byte* BandSink::RowBuffer(std::int64_t y) {
  // An interlaced picture fills a row in passes; each pass must find the
  // kept pixels as the passes before it left them.
  for (const std::int64_t at : PointsOfRow(y)) std::memcpy(RowPixel(at), KeptPixel(at), PixelBytes());
  return scratch_.data();
}

void BandSink::RowDone(std::int64_t y) {
  for (const std::int64_t at : PointsOfRow(y)) std::memcpy(KeptPixel(at), RowPixel(at), PixelBytes());
  // Rows are counted over all passes: 100 rows in 7 passes are reported out of 700.
  if (progress_ != nullptr) progress_->RowsDecoded(++rowsDone_, layout_.height * passes_);
}

void BandSink::Put(std::int64_t x, std::int64_t y, const std::byte* pixel) {
  // A row outside the picture gives an empty range here, and a column no sample uses finds no
  // match, so such pixels are dropped.
  const std::span<const std::int64_t> row = PointsOfRow(y);
  // The same pixel may serve several samples: every point at it takes it.
  auto at = std::lower_bound(row.begin(), row.end(), x, [&](std::int64_t point, std::int64_t column) {
    return points_.points[static_cast<std::size_t>(point)].x < column;
  });
  for (; at != row.end() && points_.points[static_cast<std::size_t>(*at)].x == x; ++at)
    std::memcpy(KeptPixel(*at), pixel, PixelBytes());
}

SampledLine BandSink::TakeLine(bool hasAlpha, std::span<const std::byte> profile) {
  SampledLine line;
  line.width = layout_.width;
  line.height = layout_.height;
  line.line = choice_.line;
  line.index = choice_.line == SampleLine::straight ? 0 : ChosenLineIndex(choice_, layout_.width, layout_.height);
  line.bitDepth = layout_.channelBytes * 8;
  line.hasAlpha = hasAlpha && layout_.channels == 4;
  // The largest channel value, 255 for 8 bits or 65535 for 16; it also stands in as full alpha
  // when the picture has none.
  const auto top = static_cast<std::uint16_t>((1u << line.bitDepth) - 1);
  // Every kept point's pixel as red, green, blue, alpha.
  const auto bytes = static_cast<std::size_t>(layout_.BytesPerPixel());
  std::vector<BandPixel> pixels(points_.points.size());
  for (std::size_t at = 0; at < pixels.size(); ++at) {
    const std::byte* pixel = kept_.data() + at * bytes;
    // The layout stores blue first, so channels 2, 1, 0 give red, green, blue.
    pixels[at] = {PixelChannel(pixel, 2, layout_.channelBytes), PixelChannel(pixel, 1, layout_.channelBytes),
                  PixelChannel(pixel, 0, layout_.channelBytes),
                  line.hasAlpha ? PixelChannel(pixel, 3, layout_.channelBytes) : top};
  }
  // Conversion comes before averaging because a profile is not linear in general: converting the
  // mean could give another colour.
  line.profileApplied = !profile.empty() && !pixels.empty() && ApplyProfile(profile, pixels, line.bitDepth);
  // The fewest starts at the full band and the most at 0, so that the first sample sets both;
  // without samples both stay 1.
  line.fewestAveraged = points_.samples > 0 ? points_.band : 1;
  line.mostAveraged = points_.samples > 0 ? 0 : 1;
  std::vector<BandPixel> band;
  band.reserve(static_cast<std::size_t>(points_.band));
  line.pixels.reserve(static_cast<std::size_t>(points_.samples));
  for (std::int64_t sample = 0; sample < points_.samples; ++sample) {
    band.clear();
    // With a band of 5, sample 2 reads slots 10 to 14. If two of them lie outside the picture, the
    // mean is over the other 3 rather than darkened by empty slots.
    for (std::int64_t k = 0; k < points_.band; ++k) {
      const auto at = static_cast<std::size_t>(sample * points_.band + k);
      if (points_.inside[at]) band.push_back(pixels[at]);
    }
    const auto count = static_cast<std::int64_t>(band.size());
    line.fewestAveraged = std::min(line.fewestAveraged, count);
    line.mostAveraged = std::max(line.mostAveraged, count);
    // The line's own point is always inside, so no band is empty.
    const BandPixel mean = MeanOfBand(band, top, light_).value_or(BandPixel{});
    line.pixels.push_back({mean[0], mean[1], mean[2], mean[3]});
  }
  return line;
}

}  // namespace huestrip
