// Times the colour-map fit on a few made rows and prints entries kept,
// largest deviation and time for --tolerance 1, --tolerance 4 (where a noisy
// row keeps fewer than nearly all its pixels), --tolerance 1 with srgb
// colours and --entries 256; then the exact search's worst cases, with the
// options that make them slowest.
// Usage: fit_bench [ROW_FOLDER]   writes each row there as "r g b" lines of
// thousandths, for bench/douglas_peucker.py to read the same rows.
//        fit_bench --perceptual [--wide] [--only NAME]   --delta-e beside the
// tolerance fit at about as many entries, and beside Douglas-Peucker (see
// main); with --only, the rows whose name holds NAME.
//        fit_bench --studio [WIDTH [ROW]]   the studio's fresh start (srgb
// colours, at most 256 entries, free colours), its Tolerance ticked at 1
// instead, and both, on smooth, noisy and photo rows of 1,000 to 32,767
// pixels (or that width, and the row named smooth, noisy or photo).
//        fit_bench [--dp] --wide-rows   every mode, pixel colours, on smooth,
// noisy, photo and dithered rows of 262,144, 524,288 and 1,000,000 pixels.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/colour_difference.h"
#include "app/ramp_fit.h"
#include "image/srgb_curve.h"

namespace {

using huestrip::RampSample;

bool gDouglasPeucker = false;

struct Row {
  std::string name;
  std::vector<RampSample> samples;
};

std::int16_t Thousandths(double channel) {
  const long byte = std::lround(std::clamp(channel, 0.0, 255.0));
  return static_cast<std::int16_t>(std::lround(static_cast<double>(byte) * 1000.0 / 255.0));
}

// A sunset: night blue, violet, orange, pale yellow, blended smoothly.
std::array<double, 3> Sunset(double t) {
  static constexpr std::array<std::array<double, 3>, 5> stops{
      {{18, 24, 72}, {96, 48, 128}, {222, 88, 70}, {250, 170, 60}, {255, 236, 170}}};
  const double scaled = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
  const auto index = std::min<std::size_t>(static_cast<std::size_t>(scaled), stops.size() - 2);
  const double local = scaled - static_cast<double>(index);
  const double eased = local * local * (3 - 2 * local);
  std::array<double, 3> colour{};
  for (std::size_t c = 0; c < 3; ++c)
    colour[c] = stops[index][c] + (stops[index + 1][c] - stops[index][c]) * eased;
  return colour;
}

Row SmoothRow(const std::string& name, std::int64_t width) {
  Row row{name, {}};
  for (std::int64_t x = 0; x < width; ++x) {
    const auto colour = Sunset(static_cast<double>(x) / static_cast<double>(width - 1));
    row.samples.push_back({{Thousandths(colour[0]), Thousandths(colour[1]), Thousandths(colour[2]), 0}});
  }
  return row;
}

// A photo row: a sunset with sensor noise, a few objects with hard edges.
Row NoisyRow(const std::string& name, std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  Row row{name, {}};
  for (std::int64_t x = 0; x < width; ++x) {
    auto colour = Sunset(static_cast<double>(x) / static_cast<double>(width - 1));
    const double place = static_cast<double>(x) / static_cast<double>(width);
    if ((place > 0.31 && place < 0.36) || (place > 0.72 && place < 0.74))
      colour = {30, 28, 26};
    for (double& channel : colour) channel += noise(random);
    row.samples.push_back({{Thousandths(colour[0]), Thousandths(colour[1]), Thousandths(colour[2]), 0}});
  }
  return row;
}

// The sunset with sensor noise of sigma 3 and nothing else.
Row NoisyRamp(const std::string& name, std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  Row row{name, {}};
  for (std::int64_t x = 0; x < width; ++x) {
    auto colour = Sunset(static_cast<double>(x) / static_cast<double>(width - 1));
    for (double& channel : colour) channel += noise(random);
    row.samples.push_back({{Thousandths(colour[0]), Thousandths(colour[1]), Thousandths(colour[2]), 0}});
  }
  return row;
}

// The sunset dithered by one step up or down, the same in every channel.
Row DitheredRow(const std::string& name, std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> dither(-1, 1);
  Row row{name, {}};
  for (std::int64_t x = 0; x < width; ++x) {
    auto colour = Sunset(static_cast<double>(x) / static_cast<double>(width - 1));
    const int step = dither(random);
    for (double& channel : colour) channel = std::round(channel) + step;
    row.samples.push_back({{Thousandths(colour[0]), Thousandths(colour[1]), Thousandths(colour[2]), 0}});
  }
  return row;
}

Row PaletteRow(const std::string& name, std::int64_t width) {
  static constexpr std::array<std::array<double, 3>, 12> palette{{{0, 0, 0},
                                                                   {128, 0, 0},
                                                                   {0, 128, 0},
                                                                   {128, 128, 0},
                                                                   {0, 0, 128},
                                                                   {128, 0, 128},
                                                                   {0, 128, 128},
                                                                   {192, 192, 192},
                                                                   {255, 0, 0},
                                                                   {0, 255, 0},
                                                                   {255, 255, 0},
                                                                   {255, 255, 255}}};
  Row row{name, {}};
  for (std::int64_t x = 0; x < width; ++x) {
    const auto& colour = palette[static_cast<std::size_t>(x * 12 / width)];
    row.samples.push_back({{Thousandths(colour[0]), Thousandths(colour[1]), Thousandths(colour[2]), 0}});
  }
  return row;
}

// The fit's worst cases: one long segment that every pixel reaches but that
// the last pixel breaks, so that a shortest path over all segments scans the
// whole row from every pixel. A grey row with a red last pixel (or two),
// and grey noise of one step ending in a black step.
Row GreyThenRed(const std::string& name, std::int64_t width, std::int64_t reds) {
  Row row{name, {}};
  const std::int16_t grey = Thousandths(128);
  for (std::int64_t x = 0; x + reds < width; ++x) row.samples.push_back({{grey, grey, grey, 0}});
  for (std::int64_t red = 0; red < reds; ++red) row.samples.push_back({{1000, 0, static_cast<std::int16_t>(300 * red), 0}});
  return row;
}

Row NoiseThenStep(const std::string& name, std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution higher(0.5);
  Row row{name, {}};
  for (std::int64_t x = 0; x + 1 < width; ++x) {
    const std::int16_t grey = Thousandths(higher(random) ? 129 : 128);
    row.samples.push_back({{grey, grey, grey, 0}});
  }
  row.samples.push_back({{0, 0, 0, 0}});
  return row;
}

void WriteRow(const std::string& folder, const Row& row) {
  std::ofstream file(folder + "/" + row.name + ".txt");
  for (const RampSample& sample : row.samples)
    file << sample.thousandths[0] << ' ' << sample.thousandths[1] << ' ' << sample.thousandths[2] << '\n';
}

// A joint Douglas-Peucker at the same bound, for comparison: the segment
// between two kept pixels is split at its pixel farthest from it (the
// largest channel difference in 1/255, or under a colour difference the
// largest CIEDE2000, blended as POV-Ray blends it) until every pixel lies
// within the bound. Pixel colours at their own positions.
std::size_t JointDouglasPeucker(const Row& row, const huestrip::RampFitSettings& settings) {
  const auto& samples = row.samples;
  const bool srgb = settings.interpolation == huestrip::RampInterpolation::srgbLight;
  const auto value = [&](std::size_t pixel, std::size_t c) { return samples[pixel].thousandths[c] / 1000.0; };
  const auto off = [&](std::size_t first, std::size_t last, std::size_t k) {
    const double along = static_cast<double>(k - first) / static_cast<double>(last - first);
    std::array<double, 3> mapped{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double a = value(first, c), b = value(last, c);
      mapped[c] = srgb ? huestrip::LightToSrgb(huestrip::SrgbToLight(a) +
                                               (huestrip::SrgbToLight(b) - huestrip::SrgbToLight(a)) * along)
                       : a + (b - a) * along;
    }
    if (settings.deltaE)
      return huestrip::Ciede2000(huestrip::LabFromSrgb(mapped[0], mapped[1], mapped[2]),
                                 huestrip::LabFromSrgb(value(k, 0), value(k, 1), value(k, 2)));
    double largest = 0;
    for (std::size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(mapped[c] - value(k, c)) * 255.0);
    return largest;
  };
  const double bound = settings.deltaE ? *settings.deltaE : settings.tolerance.value_or(0.0);
  std::size_t kept = 2;
  std::vector<std::pair<std::size_t, std::size_t>> pending{{0, samples.size() - 1}};
  while (!pending.empty()) {
    const auto [first, last] = pending.back();
    pending.pop_back();
    std::size_t farthest = first;
    double distance = -1;
    for (std::size_t k = first + 1; k < last; ++k) {
      const double here = off(first, last, k);
      if (here > distance) {
        farthest = k;
        distance = here;
      }
    }
    if (distance > bound + 1e-9) {
      ++kept;
      pending.push_back({first, farthest});
      pending.push_back({farthest, last});
    }
  }
  return kept;
}

void Measure(const Row& row, const huestrip::RampFitSettings& settings, const char* label) {
  using Clock = std::chrono::steady_clock;
  const int runs = row.samples.size() <= 1000 ? 5 : 1;
  double best = 1e300;
  huestrip::RampFit fit;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    fit = huestrip::FitRamp(row.samples, settings);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // The largest ΔE2000 of every map, whichever bound chose it.
  char deltaE[16];
  std::snprintf(deltaE, sizeof deltaE, "%6.2f",
                huestrip::RampDeltaE(row.samples, fit.entries, fit.positionDecimals, settings.interpolation,
                                     fit.colours));
  std::printf("%-16s %9zu  %-18s %7zu entries  deviation %6.2f/255  dE2000 %s  decimals %2d  %9.4f s%s\n",
              row.name.c_str(), row.samples.size(), label, fit.entries.size(),
              huestrip::RampDeviation(row.samples, fit.entries, fit.positionDecimals, settings.channels,
                                      settings.interpolation, fit.colours),
              deltaE, fit.positionDecimals, best, fit.proven ? "" : "  not proven");
  // Douglas-Peucker at the same bound, where there is one; "--dp" asks for it.
  if (gDouglasPeucker && (settings.tolerance || settings.deltaE) && !settings.freeColours && settings.channels == 3 &&
      !(settings.tolerance && settings.deltaE))
    std::printf("%-16s %9zu  %-18s %7zu entries  joint Douglas-Peucker\n", row.name.c_str(), row.samples.size(),
                label, JointDouglasPeucker(row, settings));
  std::fflush(stdout);
}

// The same with entry colours of the fit's own choosing, where it chooses them.
void MeasureBoth(const Row& row, huestrip::RampFitSettings settings, const std::string& label) {
  Measure(row, settings, label.c_str());
  settings.freeColours = true;
  Measure(row, settings, (label + ", free").c_str());
}

// The best of `runs` fits' times, and the last fit.
double TimeFit(const Row& row, const huestrip::RampFitSettings& settings, int runs, huestrip::RampFit& fit) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    fit = huestrip::FitRamp(row.samples, settings);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The perceptual fit beside the tolerance fit that keeps about as many
// entries (the tolerance found by bisection, to the nearest count it
// reaches), and beside a joint Douglas-Peucker at the same colour
// difference: the time of each, their ratio, and the entries.
void ComparePerceptual(const Row& row, double deltaE) {
  huestrip::RampFitSettings perceptual;
  perceptual.deltaE = deltaE;
  const int runs = row.samples.size() <= 4096 ? 5 : 3;
  huestrip::RampFit fit;
  const double perceptualTime = TimeFit(row, perceptual, runs, fit);
  const auto target = static_cast<std::int64_t>(fit.entries.size());
  const bool proven = fit.proven;
  const auto entriesAt = [&](double tolerance) {
    huestrip::RampFitSettings settings;
    settings.tolerance = tolerance;
    return static_cast<std::int64_t>(huestrip::FitRamp(row.samples, settings).entries.size());
  };
  // Fewer entries as the tolerance grows: bisect for the nearest count.
  double low = 0.05, high = 64.0;
  for (int step = 0; step < 24 && high - low > 0.001; ++step) {
    const double middle = (low + high) / 2;
    (entriesAt(middle) > target ? low : high) = middle;
  }
  const double tolerance = std::abs(entriesAt(low) - target) < std::abs(entriesAt(high) - target) ? low : high;
  huestrip::RampFitSettings byTolerance;
  byTolerance.tolerance = tolerance;
  huestrip::RampFit toleranceFit;
  const double toleranceTime = TimeFit(row, byTolerance, runs, toleranceFit);
  std::printf("%-16s %9zu  dE %4.1f %8lld entries %9.4f s%-12s | tolerance %6.3f %8zu entries %9.4f s%-12s | "
              "ratio %5.2f | Douglas-Peucker %8zu\n",
              row.name.c_str(), row.samples.size(), deltaE, static_cast<long long>(target), perceptualTime,
              proven ? "" : " not proven", tolerance, toleranceFit.entries.size(), toleranceTime,
              toleranceFit.proven ? "" : " not proven", perceptualTime / toleranceTime,
              JointDouglasPeucker(row, perceptual));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // "--widest N" leaves out the wider rows (and the worst cases).
  // "--worst" measures only the worst cases; "--dp" adds a joint
  // Douglas-Peucker at each bound.
  std::size_t widest = SIZE_MAX;
  bool rowsToo = true;
  // "--perceptual" compares --delta-e with the tolerance fit at about the
  // same entries, 1k to 32k pixels of smooth, noisy and photo rows, and
  // with Douglas-Peucker up to a million.
  if (argc > 1 && std::string(argv[1]) == "--perceptual") {
    const bool wide = argc > 2 && std::string(argv[2]) == "--wide";
    // "--only NAME" keeps the rows whose name holds NAME, as a profiler wants.
    const int named = wide ? 3 : 2;
    const std::string only = argc > named + 1 && std::string(argv[named]) == "--only" ? argv[named + 1] : "";
    const auto compare = [&](const Row& row, double bound) {
      if (row.name.find(only) != std::string::npos) ComparePerceptual(row, bound);
    };
    const std::vector<std::int64_t> narrow{1000, 4096, 16384, 32767};
    const std::vector<std::int64_t> wider{65536, 262144, 1000000};
    for (const std::int64_t width : wide ? wider : narrow)
      for (const double bound : {1.0, 2.3}) {
        const std::string size = std::to_string(width);
        compare(SmoothRow("smooth-" + size, width), bound);
        compare(NoisyRamp("noisy-" + size, width, 21), bound);
        compare(NoisyRow("photo-" + size, width, 22), bound);
      }
    return 0;
  }
  // "--studio [WIDTH [ROW]]" fits as the studio's fresh start does (srgb colours,
  // at most 256 entries, colours of the fit's own choosing), with its
  // Tolerance ticked at 1 instead, and with both, on smooth, noisy and photo
  // rows of the widths its lines have.
  if (argc > 1 && std::string(argv[1]) == "--studio") {
    const std::int64_t only = argc > 2 ? std::stoll(argv[2]) : 0;
    const std::string onlyRow = argc > 3 ? argv[3] : "";
    huestrip::RampFitSettings fresh;
    fresh.interpolation = huestrip::RampInterpolation::srgbLight;
    fresh.freeColours = true;
    fresh.maxEntries = 256;
    huestrip::RampFitSettings ticked = fresh;
    ticked.maxEntries.reset();
    ticked.tolerance = 1.0;
    huestrip::RampFitSettings both = fresh;
    both.tolerance = 1.0;
    for (const std::int64_t width : {1000, 4096, 9232, 16384, 32767}) {
      if (only > 0 && width != only) continue;
      const std::string size = std::to_string(width);
      for (const Row& row : {SmoothRow("smooth-" + size, width), NoisyRamp("noisy-" + size, width, 21),
                             NoisyRow("photo-" + size, width, 22)}) {
        if (!onlyRow.empty() && row.name != onlyRow + "-" + size) continue;
        Measure(row, fresh, "studio, at most 256");
        Measure(row, ticked, "studio, tolerance 1");
        Measure(row, both, "studio, tolerance 1, at most 256");
      }
    }
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--dp") {
    gDouglasPeucker = true;
    --argc;
    ++argv;
  }
  // "--wide-rows": from a quarter of a million pixels to a million, where
  // no mode may keep more than twice as many entries on a smooth ramp.
  bool wideRows = false;
  if (argc > 1 && std::string(argv[1]) == "--wide-rows") {
    wideRows = true;
    --argc;
    ++argv;
  }
  if (argc > 1 && std::string(argv[1]) == "--worst") {
    rowsToo = false;
    --argc;
    ++argv;
  }
  if (argc > 2 && std::string(argv[1]) == "--widest") {
    widest = std::stoul(argv[2]);
    argc -= 2;
    argv += 2;
  }
  const std::vector<Row> rows{SmoothRow("sunset-600", 600),       NoisyRow("photo-600", 600, 11),
                              PaletteRow("palette-600", 600),     SmoothRow("sunset-1000", 1000),
                              NoisyRow("photo-1000", 1000, 18),   SmoothRow("sunset-4096", 4096),
                              NoisyRow("photo-4096", 4096, 16),   SmoothRow("sunset-32767", 32767),
                              NoisyRow("photo-32767", 32767, 12), SmoothRow("sunset-65536", 65536),
                              NoisyRow("photo-65536", 65536, 14),   SmoothRow("sunset-262144", 262144),
                              DitheredRow("dithered-262144", 262144, 5), NoisyRow("photo-262144", 262144, 17),
                              SmoothRow("sunset-1000000", 1000000),   DitheredRow("dithered-1000000", 1000000, 5),
                              NoisyRow("photo-1000000", 1000000, 13)};
  huestrip::RampFitSettings tolerance;
  tolerance.tolerance = 1.0;
  huestrip::RampFitSettings looser;
  looser.tolerance = 4.0;
  huestrip::RampFitSettings loosest;
  loosest.tolerance = 8.0;
  huestrip::RampFitSettings light = tolerance;
  light.interpolation = huestrip::RampInterpolation::srgbLight;
  huestrip::RampFitSettings entries;
  entries.maxEntries = 256;
  huestrip::RampFitSettings deltaE;
  deltaE.deltaE = 1.0;
  huestrip::RampFitSettings deltaEWider;
  deltaEWider.deltaE = 2.3;
  huestrip::RampFitSettings deltaELight = deltaE;
  deltaELight.interpolation = huestrip::RampInterpolation::srgbLight;
  if (wideRows) {
    huestrip::RampFitSettings both = deltaE;
    both.tolerance = 2.0;
    const std::vector<std::pair<const huestrip::RampFitSettings*, const char*>> modes{
        {&tolerance, "--tolerance 1"}, {&looser, "--tolerance 4"},  {&loosest, "--tolerance 8"},
        {&light, "--srgb, 1"},         {&entries, "--entries 256"}, {&deltaE, "--delta-e 1"},
        {&deltaEWider, "--delta-e 2.3"}, {&deltaELight, "--srgb, dE 1"}, {&both, "dE 1, tolerance 2"}};
    for (const std::int64_t width : {262144, 524288, 1000000}) {
      const std::string size = std::to_string(width);
      for (const Row& row : {SmoothRow("sunset-" + size, width), NoisyRamp("noisy-" + size, width, 21),
                             NoisyRow("photo-" + size, width, 22), DitheredRow("dithered-" + size, width, 5)})
        for (const auto& [settings, label] : modes) Measure(row, *settings, label);
    }
    return 0;
  }
  for (const Row& row : rows) {
    if (row.samples.size() > widest || !rowsToo) continue;
    if (argc > 1) WriteRow(argv[1], row);
    MeasureBoth(row, tolerance, "--tolerance 1");
    MeasureBoth(row, looser, "--tolerance 4");
    MeasureBoth(row, loosest, "--tolerance 8");
    MeasureBoth(row, light, "--srgb, 1");
    MeasureBoth(row, entries, "--entries 256");
    MeasureBoth(row, deltaE, "--delta-e 1");
    MeasureBoth(row, deltaEWider, "--delta-e 2.3");
    MeasureBoth(row, deltaELight, "--srgb, dE 1");
  }
  if (widest != SIZE_MAX) return 0;
  // The worst cases, with the options that make them slowest: srgb colours
  // and a fourth channel (all filter or transmit 0) make each scanned pixel
  // dearer.
  huestrip::RampFitSettings lightFilter = light;
  lightFilter.channels = 4;
  huestrip::RampFitSettings three;
  three.maxEntries = 3;
  huestrip::RampFitSettings threeLightTransmit = three;
  threeLightTransmit.channels = 4;
  threeLightTransmit.interpolation = huestrip::RampInterpolation::srgbLight;
  for (const std::int64_t width : {1000, 4096, 8192, 16384, 32767}) {
    const Row greyThenRed = GreyThenRed("grey-red-" + std::to_string(width), width, 1);
    Measure(greyThenRed, tolerance, "--tolerance 1");
    Measure(greyThenRed, lightFilter, "--srgb, f, 1");
  }
  // Two red pixels: every grey pixel's wedge stays open up to the first.
  for (const std::int64_t width : {4096, 16384, 32767})
    Measure(GreyThenRed("grey-2red-" + std::to_string(width), width, 2), tolerance, "--tolerance 1");
  const Row noiseThenStep = NoiseThenStep("noise-step-32768", 32768, 15);
  Measure(noiseThenStep, three, "--entries 3");
  Measure(noiseThenStep, threeLightTransmit, "--srgb, t, e 3");
  return 0;
}
