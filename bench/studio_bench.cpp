// The studio core's figures: how long after a change of line or of a choice
// the three strips are ready (fit, written lines, the map read back, the
// rasters at a window's width), and how long opening a picture takes.
//
// Usage: studio_bench strips [WIDTH [CHOICE]]
//                                       the strip times on made lines (of
//                                       that width and choice only, to
//                                       profile one)
//        studio_bench open PICTURE      opens it as the studio does; run it
//                                       under GNU time for the peak memory
//        studio_bench steps PICTURE     the core's part of line steps on it

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/process_frame.h"
#include "studio/studio.h"
#include "text/utf_text.h"
#include "system/disk_file_system.h"

namespace huestrip {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStripWidth = 1000;  // a strip across a maximised window
constexpr int kStripHeight = 28;
// Odd, so that the middle of the sorted times is one real run: index 2 of 5.
constexpr int kRuns = 5;

// Blends linearly between five evenly spaced stops, with t held to 0 to 1 first. For t = 0.375,
// scaled is 1.5, so the colour lies halfway between stops 1 and 2: 175, 65, 90.
std::array<double, 3> Sunset(double t) {
  static constexpr std::array<std::array<double, 3>, 5> stops{
      {{20, 24, 82}, {120, 40, 120}, {230, 90, 60}, {250, 180, 90}, {255, 240, 200}}};
  const double scaled = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
  // Capped at 3 because the blend reads index + 1: t = 1 gives scaled 4, which becomes index 3
  // with local 1, the last stop exactly.
  const auto index = std::min<std::size_t>(static_cast<std::size_t>(scaled), stops.size() - 2);
  const double local = scaled - static_cast<double>(index);
  std::array<double, 3> colour{};
  for (std::size_t c = 0; c < 3; ++c) colour[c] = stops[index][c] + (stops[index + 1][c] - stops[index][c]) * local;
  return colour;
}

// A picture one line high: a sunset, with sensor noise of sigma 3 for a
// photo.
std::shared_ptr<const StudioPicture> LinePicture(std::int64_t width, double sigma) {
  auto picture = std::make_shared<StudioPicture>();
  picture->width = picture->keptWidth = width;
  picture->height = picture->keptHeight = 1;
  picture->pixels.resize(static_cast<std::size_t>(width * 4));
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
  for (std::int64_t x = 0; x < width; ++x) {
    const auto colour = Sunset(static_cast<double>(x) / static_cast<double>(width - 1));
    for (std::size_t c = 0; c < 3; ++c) {
      const double value = colour[c] + (sigma > 0 ? noise(random) : 0.0);
      // Kept blue first.
      picture->pixels[static_cast<std::size_t>(x * 4) + 2 - c] =
          static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
    picture->pixels[static_cast<std::size_t>(x * 4 + 3)] = 255;
  }
  return picture;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The median is in milliseconds over all runs; entries and deviation are those of the last run.
struct Timed {
  double median = 0;
  std::int64_t entries = 0;
  double deviation = 0;
};

// Each run builds its own job and shares only the picture, which is const. Making the picture is
// left to the caller and stays out of the time.
Timed TimeStrips(const std::shared_ptr<const StudioPicture>& picture, const StudioChoices& choices) {
  std::vector<double> times;
  Timed timed;
  for (int run = 0; run < kRuns; ++run) {
    // Started before the job is filled in, so turning the choices into options counts towards the
    // time.
    const Clock::time_point start = Clock::now();
    StripJob job;
    job.picture = picture;
    job.choice = {SampleLine::row, 0};
    job.options = OptionsFor(choices, 0, picture->width, PathRules::posix);
    const StripResult result = RunStripJob(job);
    const StripRasters strips = RenderStrips(*result.view, job.options.fit.tolerance, kStripWidth, kStripHeight);
    times.push_back(Milliseconds(Clock::now() - start));
    timed.entries = result.map.entries;
    timed.deviation = result.view->largestDeviation;
    // Goes to stderr to keep the table on stdout intact; the run still counts.
    if (strips.map.rgba.empty()) std::fputs("no strips\n", stderr);
  }
  std::sort(times.begin(), times.end());
  timed.median = times[times.size() / 2];
  return timed;
}

int Strips(std::int64_t onlyWidth, const char* onlyChoice) {
  StudioChoices fresh;  // the fresh start: at most 256 entries
  StudioChoices tolerance;
  tolerance.map = MapKind::fitted;
  tolerance.toleranceOn = true;
  tolerance.tolerance = 1.0;
  tolerance.entriesOn = false;
  StudioChoices tolerance4 = tolerance;
  tolerance4.tolerance = 4.0;
  StudioChoices deltaE = tolerance;
  deltaE.toleranceOn = false;
  deltaE.deltaEOn = true;
  deltaE.deltaE = 2.3;
  const struct {
    const char* name;
    const StudioChoices& choices;
  } modes[] = {{"default (at most 256)", fresh},
               {"tolerance 1", tolerance},
               {"tolerance 4", tolerance4},
               {"delta E 2.3", deltaE}};
  std::printf("%-8s %-7s %-22s %10s %8s %10s\n", "pixels", "line", "choice", "strips ms", "entries", "deviation");
  for (const std::int64_t width : {std::int64_t{600}, std::int64_t{4096}, std::int64_t{32767}})
    for (const double sigma : {0.0, 3.0}) {
      if (onlyWidth > 0 && width != onlyWidth) continue;
      const auto picture = LinePicture(width, sigma);
      for (const auto& mode : modes) {
        if (onlyChoice != nullptr && std::strcmp(mode.name, onlyChoice) != 0) continue;
        const Timed timed = TimeStrips(picture, mode.choices);
        std::printf("%-8lld %-7s %-22s %10.1f %8lld %10.2f\n", static_cast<long long>(width),
                    sigma > 0 ? "noisy" : "smooth", mode.name, timed.median, static_cast<long long>(timed.entries),
                    timed.deviation);
      }
    }
  return 0;
}

// Times a single decode, with no repeats, and returns 1 with the problem's text on stderr if it
// fails.
int Open(const char* path) {
  LoadControl control;
  DiskFileSystem files;
  const Clock::time_point start = Clock::now();
  const PictureLoad load = DecodeStudioPicture(TextFromUtf8(path), files, control);
  // Read before the result is checked or printed, so output is not part of the figure.
  const double opened = Milliseconds(Clock::now() - start);
  if (load.problem != LoadProblem::none) {
    std::fprintf(stderr, "%s: %s\n", path, Utf8FromText(LoadProblemText(load.problem)).c_str());
    return 1;
  }
  std::printf("opened %lld x %lld (kept %lld x %lld) in %.0f ms\n", static_cast<long long>(load.picture.width),
              static_cast<long long>(load.picture.height), static_cast<long long>(load.picture.keptWidth),
              static_cast<long long>(load.picture.keptHeight), opened);
  return 0;
}

// The core's part of a line step on a picture opened as the studio opens
// it: the line sampled from the kept pixels, the fit and the strips, for a
// few rows about the middle, with and without a band.
int Steps(const char* path) {
  LoadControl control;
  DiskFileSystem files;
  const PictureLoad load = DecodeStudioPicture(TextFromUtf8(path), files, control);
  if (load.problem != LoadProblem::none) {
    std::fprintf(stderr, "%s: %s\n", path, Utf8FromText(LoadProblemText(load.problem)).c_str());
    return 1;
  }
  const auto picture = std::make_shared<const StudioPicture>(load.picture);
  if (picture->Reduced()) {
    std::printf("%s is kept reduced: its lines come from the file\n", path);
    return 0;
  }
  // The choices the window's benchmark steps through: its fresh start, then
  // srgb colours off and Tolerance ticked (at most 256 entries still).
  StudioChoices fresh;
  StudioChoices plain = fresh;
  plain.colourSpace = ColourSpace::plain;
  // Ticking Tolerance asks for a fitted map, as the window's switch does.
  StudioChoices tolerance = fresh;
  tolerance.toleranceOn = true;
  tolerance.map = MapKind::fitted;
  StudioChoices both = plain;
  both.toleranceOn = true;
  both.map = MapKind::fitted;
  const struct {
    const char* name;
    const StudioChoices& choices;
  } modes[] = {{"fresh", fresh}, {"srgb off", plain}, {"tolerance 1", tolerance}, {"both", both}};
  std::printf("%-34s %10s %10s %10s %8s\n", "line", "sample ms", "fit ms", "strips ms", "entries");
  for (const auto& mode : modes)
  for (const std::int64_t band : {std::int64_t{1}, std::int64_t{5}})
    for (const SampleLine kind : {SampleLine::row, SampleLine::column}) {
      const std::int64_t across = kind == SampleLine::row ? picture->height : picture->width;
      for (std::int64_t step = 0; step < 3; ++step) {
        StripJob job;
        job.picture = picture;
        job.path = TextFromUtf8(path);
        StudioChoices choices = mode.choices;
        choices.line = kind;
        choices.band = band;
        job.options = OptionsFor(choices, across / 2 + step, kind == SampleLine::row ? picture->width : picture->height,
                                 PathRules::posix);
        job.choice = job.options.sample;
        const Clock::time_point start = Clock::now();
        const SampledLine line = SampleKeptPicture(*picture, job.options);
        const Clock::time_point sampled = Clock::now();
        const StripResult result = RunStripJob(job);
        const Clock::time_point fitted = Clock::now();
        const StripRasters strips = RenderStrips(*result.view, job.options.fit.tolerance, kStripWidth, kStripHeight);
        const Clock::time_point drawn = Clock::now();
        if (line.pixels.empty() || strips.map.rgba.empty()) std::fputs("no line\n", stderr);
        std::printf("%-11s %-6s %-6lld band %-5lld %10.1f %10.1f %10.1f %8lld\n", mode.name,
                    kind == SampleLine::row ? "row" : "column",
                    static_cast<long long>(across / 2 + step), static_cast<long long>(band),
                    Milliseconds(sampled - start), Milliseconds(fitted - sampled) - Milliseconds(sampled - start),
                    Milliseconds(drawn - fitted), static_cast<long long>(result.map.entries));
      }
    }
  return 0;
}

}  // namespace
}  // namespace huestrip

int main(int argc, char** argv) {
  huestrip::StartUp();
  if (argc >= 2 && argc <= 4 && std::strcmp(argv[1], "strips") == 0)
    return huestrip::Strips(argc >= 3 ? std::atoll(argv[2]) : 0, argc == 4 ? argv[3] : nullptr);
  if (argc == 3 && std::strcmp(argv[1], "open") == 0) return huestrip::Open(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "steps") == 0) return huestrip::Steps(argv[2]);
  std::fputs("usage: studio_bench strips [WIDTH [CHOICE]] | studio_bench open PICTURE | studio_bench steps PICTURE\n", stderr);
  return 64;
}
