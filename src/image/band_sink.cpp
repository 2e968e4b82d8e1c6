#include "image/band_sink.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "image/colour_profile.h"

namespace huestrip {
namespace {

// Pixels converted by a profile at once: enough to make the conversion's
// own cost small, few enough to cost no memory to speak of.
constexpr std::size_t kBatch = 4096;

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

std::optional<std::array<PixelPoint, 2>> LineEnds(const SampleChoice& choice, std::int64_t width, std::int64_t height) {
  if (choice.line == SampleLine::straight) {
    const PixelPoint from{choice.ends[0], choice.ends[1]};
    const PixelPoint to{choice.ends[2], choice.ends[3]};
    if (!Inside(from, width, height) || !Inside(to, width, height)) return std::nullopt;
    return std::array<PixelPoint, 2>{from, to};
  }
  const bool row = choice.line == SampleLine::row;
  const std::int64_t index = ChosenLineIndex(choice, width, height);
  if (index < 0 || index >= (row ? height : width)) return std::nullopt;
  // A column runs from the bottom row up, so that its map fits gradient y
  // with 0 at the horizon.
  if (row) return std::array<PixelPoint, 2>{PixelPoint{0, index}, PixelPoint{width - 1, index}};
  return std::array<PixelPoint, 2>{PixelPoint{index, height - 1}, PixelPoint{index, 0}};
}

std::optional<std::vector<PixelPoint>> LinePoints(const SampleChoice& choice, std::int64_t width,
                                                  std::int64_t height) {
  const std::optional<std::array<PixelPoint, 2>> ends = LineEnds(choice, width, height);
  if (!ends) return std::nullopt;
  return StraightLinePoints((*ends)[0], (*ends)[1]);
}

// ---------------------------------------------------------------- the line

PixelPoint BandSink::Centre(std::int64_t sample) const { return StraightLinePoint(from_, to_, sample); }

bool BandSink::Inside(PixelPoint point) const { return huestrip::Inside(point, layout_.width, layout_.height); }

std::uint16_t BandSink::Top() const { return static_cast<std::uint16_t>((1u << (layout_.channelBytes * 8)) - 1); }

BandPixel BandSink::PixelAt(const std::byte* pixel, bool alpha) const {
  const int bytes = layout_.channelBytes;
  return {PixelChannel(pixel, 2, bytes), PixelChannel(pixel, 1, bytes), PixelChannel(pixel, 0, bytes),
          alpha ? PixelChannel(pixel, 3, bytes) : Top()};
}

BandSink::OffsetRange BandSink::InsideOffsets(std::int64_t sample) const {
  const PixelPoint centre = Centre(sample);
  // No point farther across than the picture's width and height together
  // lies in it, whatever the band: a wider band takes no more pixels.
  const std::int64_t reach = layout_.width + layout_.height + 1;
  const auto inside = [&](std::int64_t offset) { return Inside(BandPoint(centre, offset, normal_)); };
  // The line's own point is inside, and the points across it run one way
  // in each coordinate, so the inside ones are a range about it: its ends
  // are found by halving.
  std::int64_t low = std::max(firstOffset_, -reach);
  std::int64_t high = 0;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (inside(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  OffsetRange range{low, 0};
  low = 0;
  high = std::min(lastOffset_, reach);
  while (low < high) {
    const std::int64_t middle = low + (high - low + 1) / 2;
    if (inside(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  range.last = low;
  return range;
}

LoadProblem BandSink::Begin(const PixelLayout& layout) {
  layout_ = layout;
  try {
    const std::optional<std::array<PixelPoint, 2>> ends = LineEnds(choice_, layout.width, layout.height);
    if (!ends) return LoadProblem::outsidePicture;
    from_ = (*ends)[0];
    to_ = (*ends)[1];
    samples_ = StraightLineLength(from_, to_);
    normal_ = BandNormalOf(from_, to_);
    const std::int64_t band = std::max<std::int64_t>(choice_.band, 1);
    firstOffset_ = FirstBandOffset(band);
    lastOffset_ = firstOffset_ + (band - 1);
    if (profile_ == BandProfile::toSrgb && !layout.colourProfile.empty())
      conversion_ = SrgbConversion::Make(layout.colourProfile, layout.channelBytes * 8);
    scratch_.assign(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.BytesPerPixel()),
                    std::byte{0});
    running_ = layout.rowOrder == RowOrder::topDownOnce;
    if (running_) {
      BeginRunning();
    } else {
      BeginKept();
    }
  } catch (const std::bad_alloc&) {
    return LoadProblem::tooLarge;
  } catch (const std::length_error&) {
    return LoadProblem::tooLarge;
  }
  begun_ = true;
  return LoadProblem::none;
}

std::byte* BandSink::RowPixel(std::int64_t x) {
  return scratch_.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(layout_.BytesPerPixel());
}

std::byte* BandSink::RowBuffer(std::int64_t y) {
  // An interlaced picture fills a row in passes; each pass must find the
  // kept pixels as the passes before it left them.
  if (!running_) {
    const auto bytes = static_cast<std::size_t>(layout_.BytesPerPixel());
    for (const std::int64_t at : KeptOfRow(y)) std::memcpy(RowPixel(keptPoints_[at].x), KeptPixel(at), bytes);
  }
  return scratch_.data();
}

void BandSink::RowDone(std::int64_t y) {
  if (running_) {
    SumRow(y);
  } else {
    const auto bytes = static_cast<std::size_t>(layout_.BytesPerPixel());
    for (const std::int64_t at : KeptOfRow(y)) std::memcpy(KeptPixel(at), RowPixel(keptPoints_[at].x), bytes);
  }
  if (progress_ != nullptr) progress_->RowsDecoded(++rowsDone_, layout_.height * passes_);
}

void BandSink::Put(std::int64_t x, std::int64_t y, const std::byte* pixel) {
  // Only a decoder of rows in any order places pixels one by one.
  assert(!running_);
  if (running_) return;
  const std::span<const std::int64_t> row = KeptOfRow(y);
  // The same pixel may serve several samples: every point at it takes it.
  auto at = std::lower_bound(row.begin(), row.end(), x,
                             [&](std::int64_t point, std::int64_t column) { return keptPoints_[point].x < column; });
  for (; at != row.end() && keptPoints_[*at].x == x; ++at)
    std::memcpy(KeptPixel(*at), pixel, static_cast<std::size_t>(layout_.BytesPerPixel()));
}

// ---------------------------------------------------------------- running sums

// A row's band (the line a row, or a straight line along one) has every
// sample's points in the same rows, and a column's band each sample's in
// the sample's own row: their inside offsets are alike for every sample.
// Any other line keeps each sample's next offset and last, and starts a
// sample when the row of its first inside point comes.
void BandSink::BeginRunning() {
  sums_.assign(static_cast<std::size_t>(samples_), BandSum{});
  if (conversion_) {
    batchSamples_.reserve(kBatch);
    batchPixels_.reserve(kBatch);
  }
  if (normal_.axisAligned) {
    shared_ = InsideOffsets(0);
    return;
  }
  nextOffset_.resize(static_cast<std::size_t>(samples_));
  finalOffset_.resize(static_cast<std::size_t>(samples_));
  std::vector<std::int32_t> firstRow(static_cast<std::size_t>(samples_));
  for (std::int64_t sample = 0; sample < samples_; ++sample) {
    const OffsetRange range = InsideOffsets(sample);
    const auto at = static_cast<std::size_t>(sample);
    nextOffset_[at] = static_cast<std::int32_t>(range.first);
    finalOffset_[at] = static_cast<std::int32_t>(range.last);
    firstRow[at] = static_cast<std::int32_t>(BandPoint(Centre(sample), range.first, normal_).y);
  }
  waitingToStart_.resize(static_cast<std::size_t>(samples_));
  for (std::int64_t sample = 0; sample < samples_; ++sample)
    waitingToStart_[static_cast<std::size_t>(sample)] = static_cast<std::int32_t>(sample);
  std::sort(waitingToStart_.begin(), waitingToStart_.end(), [&](std::int32_t a, std::int32_t b) {
    return firstRow[static_cast<std::size_t>(a)] > firstRow[static_cast<std::size_t>(b)];
  });
  active_.reserve(static_cast<std::size_t>(samples_));
}

void BandSink::Add(std::int64_t sample, const BandPixel& pixel) {
  if (!conversion_) {
    AddToBand(sums_[static_cast<std::size_t>(sample)], pixel, Top(), light_);
    return;
  }
  batchSamples_.push_back(sample);
  batchPixels_.push_back(pixel);
  if (batchPixels_.size() == kBatch) AddWaiting();
}

void BandSink::AddWaiting() {
  if (batchPixels_.empty()) return;
  std::vector<std::uint16_t> rgb;
  rgb.reserve(batchPixels_.size() * 3);
  for (const BandPixel& pixel : batchPixels_) rgb.insert(rgb.end(), {pixel[0], pixel[1], pixel[2]});
  conversion_->Convert(rgb);
  // In the order they came, which is each sample's order across its band.
  for (std::size_t at = 0; at < batchPixels_.size(); ++at) {
    const BandPixel converted{rgb[at * 3], rgb[at * 3 + 1], rgb[at * 3 + 2], batchPixels_[at][3]};
    AddToBand(sums_[static_cast<std::size_t>(batchSamples_[at])], converted, Top(), light_);
  }
  batchSamples_.clear();
  batchPixels_.clear();
}

// The offsets across a band run down the picture, so that a sample's
// pixels come in its band's order as the rows come from the top.
void BandSink::SumRow(std::int64_t y) {
  const bool alpha = layout_.channels == 4 && !layout_.alphaUnused;
  if (normal_.axisAligned && normal_.y == 1.0) {
    // Across rows: every sample takes this row's pixel below its point.
    const std::int64_t offset = y - from_.y;
    if (offset < shared_.first || offset > shared_.last) return;
    for (std::int64_t sample = 0; sample < samples_; ++sample) Add(sample, PixelAt(RowPixel(Centre(sample).x), alpha));
  } else if (normal_.axisAligned) {
    // Across columns: the sample of this row takes the row's pixels beside it.
    const std::int64_t sample = from_.y < to_.y ? y - from_.y : from_.y - y;
    if (sample < 0 || sample >= samples_) return;
    for (std::int64_t offset = shared_.first; offset <= shared_.last; ++offset)
      Add(sample, PixelAt(RowPixel(from_.x + offset), alpha));
  } else {
    while (!waitingToStart_.empty()) {
      const std::int32_t sample = waitingToStart_.back();
      const auto at = static_cast<std::size_t>(sample);
      if (BandPoint(Centre(sample), nextOffset_[at], normal_).y > y) break;
      active_.push_back(sample);
      waitingToStart_.pop_back();
    }
    for (std::size_t index = 0; index < active_.size();) {
      const std::int32_t sample = active_[index];
      const auto at = static_cast<std::size_t>(sample);
      const PixelPoint centre = Centre(sample);
      for (; nextOffset_[at] <= finalOffset_[at]; ++nextOffset_[at]) {
        const PixelPoint point = BandPoint(centre, nextOffset_[at], normal_);
        if (point.y != y) break;
        Add(sample, PixelAt(RowPixel(point.x), alpha));
      }
      if (nextOffset_[at] > finalOffset_[at]) {
        active_[index] = active_.back();
        active_.pop_back();
      } else {
        ++index;
      }
    }
  }
  AddWaiting();
}

// ---------------------------------------------------------------- kept pixels

void BandSink::BeginKept() {
  // Counted first, so that a band beyond the memory fails at once instead
  // of taking all there is on its way.
  sampleStart_.resize(static_cast<std::size_t>(samples_) + 1);
  for (std::int64_t sample = 0; sample < samples_; ++sample) {
    const OffsetRange range = InsideOffsets(sample);
    const auto at = static_cast<std::size_t>(sample);
    sampleStart_[at + 1] = sampleStart_[at] + (range.last - range.first + 1);
  }
  keptPoints_.reserve(static_cast<std::size_t>(sampleStart_.back()));
  for (std::int64_t sample = 0; sample < samples_; ++sample) {
    const PixelPoint centre = Centre(sample);
    const OffsetRange range = InsideOffsets(sample);
    for (std::int64_t offset = range.first; offset <= range.last; ++offset)
      keptPoints_.push_back(BandPoint(centre, offset, normal_));
  }
  // The kept points by row, and along each row by column, so that a row
  // finds its points at once and Put a pixel's by a search.
  byRow_.resize(keptPoints_.size());
  for (std::size_t at = 0; at < byRow_.size(); ++at) byRow_[at] = static_cast<std::int64_t>(at);
  std::sort(byRow_.begin(), byRow_.end(), [&](std::int64_t a, std::int64_t b) {
    const PixelPoint& p = keptPoints_[static_cast<std::size_t>(a)];
    const PixelPoint& q = keptPoints_[static_cast<std::size_t>(b)];
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  rowStart_.assign(static_cast<std::size_t>(layout_.height) + 1, 0);
  for (const PixelPoint& point : keptPoints_) ++rowStart_[static_cast<std::size_t>(point.y) + 1];
  for (std::size_t y = 1; y < rowStart_.size(); ++y) rowStart_[y] += rowStart_[y - 1];
  kept_.assign(keptPoints_.size() * static_cast<std::size_t>(layout_.BytesPerPixel()), std::byte{0});
}

std::span<const std::int64_t> BandSink::KeptOfRow(std::int64_t y) const {
  if (y < 0 || y >= layout_.height || rowStart_.empty()) return {};
  const auto first = static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(y)]);
  const auto last = static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(y) + 1]);
  return std::span<const std::int64_t>(byRow_).subspan(first, last - first);
}

std::byte* BandSink::KeptPixel(std::int64_t point) {
  return kept_.data() + static_cast<std::size_t>(point) * static_cast<std::size_t>(layout_.BytesPerPixel());
}

// ---------------------------------------------------------------- the line

SampledLine BandSink::TakeLine(bool hasAlpha) {
  SampledLine line;
  line.width = layout_.width;
  line.height = layout_.height;
  line.line = choice_.line;
  line.index = choice_.line == SampleLine::straight ? 0 : ChosenLineIndex(choice_, layout_.width, layout_.height);
  line.bitDepth = layout_.channelBytes * 8;
  line.hasAlpha = hasAlpha && layout_.channels == 4;
  if (!begun_) return line;
  if (!running_) {
    // Summed now, each sample's pixels in its band's order. A decoder of
    // rows in any order tells only at the end whether a fourth byte was
    // alpha.
    sums_.assign(static_cast<std::size_t>(samples_), BandSum{});
    for (std::int64_t sample = 0; sample < samples_; ++sample) {
      const auto at = static_cast<std::size_t>(sample);
      for (std::int64_t point = sampleStart_[at]; point < sampleStart_[at + 1]; ++point)
        Add(sample, PixelAt(KeptPixel(point), line.hasAlpha));
    }
    AddWaiting();
    kept_ = {};
    keptPoints_ = {};
    byRow_ = {};
  }
  line.profileApplied = conversion_.has_value() && samples_ > 0;
  line.fewestAveraged = samples_ > 0 ? std::max<std::int64_t>(choice_.band, 1) : 1;
  line.mostAveraged = samples_ > 0 ? 0 : 1;
  line.pixels.reserve(static_cast<std::size_t>(samples_));
  for (std::int64_t sample = 0; sample < samples_; ++sample) {
    const auto at = static_cast<std::size_t>(sample);
    std::int64_t count = 0;
    if (!running_) {
      count = sampleStart_[at + 1] - sampleStart_[at];
    } else if (normal_.axisAligned) {
      count = shared_.last - shared_.first + 1;
    } else {
      const OffsetRange range = InsideOffsets(sample);
      count = range.last - range.first + 1;
    }
    line.fewestAveraged = std::min(line.fewestAveraged, count);
    line.mostAveraged = std::max(line.mostAveraged, count);
    // The line's own point is always inside, so no band is empty.
    const BandPixel mean = MeanOfSum(sums_[at], count, Top(), light_).value_or(BandPixel{});
    line.pixels.push_back({mean[0], mean[1], mean[2], mean[3]});
  }
  return line;
}

}  // namespace huestrip
