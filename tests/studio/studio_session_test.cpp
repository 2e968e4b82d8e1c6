// The studio's schedule driven through a fake window: the jobs it starts,
// the results it hands back and the timers it sets run in the order a
// window's loop would run them, one at a time, until nothing is due. Every
// case must end with the strips of the line in force shown, the status
// final, and the map shown the one the export writes.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/studio_session.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "studio/core_link.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class FakeWindow : public StudioHost {
 public:
  void RunOnWorker(std::function<void()> work) override { workers.push_back(std::move(work)); }
  void PostToWindow(std::function<void()> step) override { posted.push_back(std::move(step)); }
  void StartTimer(StudioTimer timer, int milliseconds) override { timers[timer] = milliseconds; }
  void StopTimer(StudioTimer timer) override { timers.erase(timer); }
  void Redraw() override { ++redraws; }
  bool Ask(const Text&, const Text& question, const Text&) override {
    questions.push_back(question);
    return answer;
  }

  // One step of the window's loop: a result handed back, else a job run,
  // else the timer due first. False when nothing is due.
  bool Step(StudioSession& session) {
    if (!posted.empty()) return Take(posted)(), true;
    if (!workers.empty()) return Take(workers)(), true;
    if (timers.empty()) return false;
    auto first = timers.begin();
    for (auto at = timers.begin(); at != timers.end(); ++at)
      if (at->second < first->second) first = at;
    const StudioTimer timer = first->first;
    timers.erase(first);
    session.TimerFired(timer);
    return true;
  }

  // Runs until nothing is due; a schedule that never rests fails.
  void Settle(StudioSession& session) {
    int steps = 0;
    while (Step(session)) ASSERT_LT(++steps, 1000) << "the schedule never rests";
  }

  std::deque<std::function<void()>> workers, posted;
  std::map<StudioTimer, int> timers;
  int redraws = 0;
  bool answer = true;
  std::vector<Text> questions;

 private:
  static std::function<void()> Take(std::deque<std::function<void()>>& queue) {
    std::function<void()> first = std::move(queue.front());
    queue.pop_front();
    return first;
  }
};

class StudioSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartUp(); }

  // A picture whose pixel (x, y) has red x, green y, at 8 or 16 bits, with
  // a colour profile of its own when asked.
  Text Picture(const std::string& name, int width, int height, int bitDepth = 8, bool profile = false,
               bool alpha = false) {
    std::vector<std::vector<std::byte>> rows;
    for (int y = 0; y < height; ++y) {
      std::vector<std::byte> row;
      for (int x = 0; x < width; ++x) {
        std::vector<int> channels{x * 5 % 256, y * 7 % 256, 77};
        if (alpha) channels.push_back((x * 40 + y * 90) % 256);
        for (const int value : channels) {
          row.push_back(static_cast<std::byte>(value));
          if (bitDepth == 16) row.push_back(static_cast<std::byte>((x * 37 + y * 11) % 256));
        }
      }
      rows.push_back(row);
    }
    std::vector<pictures::PngChunk> chunks;
    if (profile) chunks.push_back(pictures::IccpChunk(pictures::MakeColourProfile(pictures::kDisplayP3Space)));
    PutFile(folder_.Path(name), pictures::MakePng(width, height, bitDepth, alpha ? 6 : 2, rows, chunks));
    return folder_.PathText(name);
  }

  // The strips of the line in force are shown, nothing more is being made,
  // and the map shown is line for line the one the export writes.
  void ExpectFinal(const StudioSession& session, const char* name) {
    const Studio& studio = session.Core();
    ASSERT_TRUE(studio.View()) << name << ": " << Utf8FromText(studio.StatusText());
    EXPECT_FALSE(studio.Refitting()) << name;
    const std::string status = Utf8FromText(studio.StatusText());
    for (const char* unfinished : {"Fitting", "Reading", "refitting"})
      EXPECT_EQ(status.find(unfinished), std::string::npos) << name << ": " << status;
    EXPECT_NE(status.find(" entries"), std::string::npos) << name << ": " << status;
    const StudioExport exported = RunStudioExport(studio.PicturePath(), studio.Options(), files_);
    ASSERT_TRUE(exported.pictureRead) << name;
    const fs::path map = fs::path(Utf8FromText(studio.PicturePath())).replace_extension().string() + "_cm.inc";
    std::istringstream written(FileContents(map));
    std::vector<std::string> writtenEntries;
    for (std::string text; std::getline(written, text);)
      if (text.rfind("   [", 0) == 0) writtenEntries.push_back(text.substr(0, text.find('\r')));
    std::istringstream shown(Utf8FromText(studio.ColourMapText()));
    std::vector<std::string> shownEntries;
    for (std::string text; std::getline(shown, text);)
      if (text.rfind("   [", 0) == 0) shownEntries.push_back(text);
    EXPECT_FALSE(shownEntries.empty()) << name;
    EXPECT_EQ(shownEntries, writtenEntries) << name;
  }

  DiskFileSystem files_;
  TemporaryFolder folder_{"huestrip-session"};
  FakeWindow window_;
};

// Every line ends with its final strips: those the kept pixels of 8 bits
// give (a colour profile, a band, a straight line) at once, and those they
// cannot give (a reduced picture, the 16 bits of a picture written with
// more decimals, its band) from the file once the line rests.
TEST_F(StudioSessionTest, EveryLineEndsWithItsFinalStripsFromTheKeptPixelsOrTheFile) {
  const struct {
    const char* name;
    int width, height, bitDepth;
    bool profile;
    PictureLimits limits;
    bool alpha;
    std::function<void(StudioSession&)> choose;
    const char* statusHas;
  } cases[] = {
      {"a colour profile", 24, 6, 8, true, {}, false, [](StudioSession&) {},
       "its colour profile (Display P3) is applied"},
      {"a reduced picture", 60, 50, 8, false, {1000, 400}, false, [](StudioSession& s) { s.MoveLineTo(17); },
       "of 60 entries"},
      {"a band of 3", 24, 9, 8, false, {}, false,
       [](StudioSession& s) {
         StudioChoices c = s.Core().Choices();
         c.band = 3;
         s.ControlsChanged(c, false);
       },
       "of 24 entries"},
      {"a band of 4 with alpha, in linear light", 24, 9, 8, false, {}, true,
       [](StudioSession& s) {
         StudioChoices c = s.Core().Choices();
         c.band = 4;
         c.alpha = AlphaOutput::transmit;
         s.ControlsChanged(c, false);
       },
       "of 24 entries"},
      {"a straight line with alpha", 24, 9, 8, false, {}, true,
       [](StudioSession& s) {
         s.SetLineKind(SampleLine::straight);
         s.TypeEnds(u"20,8,3,0");
       },
       "of 18 entries"},
      {"a straight line", 24, 9, 8, false, {}, false,
       [](StudioSession& s) {
         s.SetLineKind(SampleLine::straight);
         s.TypeEnds(u"2,1,20,7");
       },
       "of 19 entries"},
      {"16 bits with 5 decimals", 24, 6, 16, false, {}, false,
       [](StudioSession& s) {
         StudioChoices c = s.Core().Choices();
         c.decimals = 5;
         s.ControlsChanged(c, false);
       },
       "of 24 entries"},
      {"16 bits with a band", 24, 6, 16, false, {}, false,
       [](StudioSession& s) {
         StudioChoices c = s.Core().Choices();
         c.band = 3;
         s.ControlsChanged(c, false);
       },
       "of 24 entries"},
      {"a colour profile on a reduced picture", 60, 50, 8, true, {1000, 400}, false, [](StudioSession&) {},
       "is applied"},
  };
  int at = 0;
  for (const auto& c : cases) {
    StudioSettings settings;
    settings.choices.map = MapKind::full;
    StudioSession session(window_, PathRules::posix, settings, files_, c.limits);
    session.Open(Picture("case" + std::to_string(at++) + ".png", c.width, c.height, c.bitDepth, c.profile, c.alpha));
    window_.Settle(session);
    c.choose(session);
    window_.Settle(session);
    ExpectFinal(session, c.name);
    EXPECT_NE(Utf8FromText(session.Core().StatusText()).find(c.statusHas), std::string::npos)
        << c.name << ": " << Utf8FromText(session.Core().StatusText());
    EXPECT_TRUE(window_.timers.empty()) << c.name;
  }
}

// The load itself samples the first line the choices name, so that a
// picture whose kept pixels cannot give it (reduced, with a profile, a band,
// 16 bits with more decimals) shows its exact strips without waiting for the
// line to rest and without a second pass over its file.
TEST_F(StudioSessionTest, TheLoadSamplesTheFirstLineOnTheWay) {
  const struct {
    const char* name;
    int bitDepth;
    bool profile;
    std::int64_t band;
    ColourSpace space;
    int decimals;
  } cases[] = {
      {"a reduced picture", 8, false, 1, ColourSpace::plain, 3},
      {"with a colour profile", 8, true, 1, ColourSpace::plain, 3},
      {"a band in linear light", 8, false, 3, ColourSpace::srgb, 3},
      {"a band with a colour profile", 8, true, 4, ColourSpace::plain, 3},
      {"16 bits with 5 decimals", 16, false, 1, ColourSpace::plain, 5},
  };
  int at = 0;
  for (const auto& c : cases) {
    StudioSettings settings;
    settings.choices.map = MapKind::full;
    settings.choices.band = c.band;
    settings.choices.colourSpace = c.space;
    settings.choices.decimals = c.decimals;
    StudioSession session(window_, PathRules::posix, settings, files_, PictureLimits{1000, 400});
    session.Open(Picture("first" + std::to_string(at++) + ".png", 60, 50, c.bitDepth, c.profile));
    // The window's loop without its timers: the load, then the fit.
    while (!window_.posted.empty() || !window_.workers.empty()) window_.Step(session);
    EXPECT_EQ(window_.timers.count(StudioTimer::lineRest), 0u) << c.name;
    ExpectFinal(session, c.name);
    EXPECT_NE(Utf8FromText(session.Core().StatusText()).find("of 60 entries"), std::string::npos)
        << c.name << ": " << Utf8FromText(session.Core().StatusText());
    window_.Settle(session);
    window_.timers.clear();
  }
}

// A file system whose files let the window run what is due before each
// read, once: the decode stands in the middle of the picture while the
// window takes the first line's strips.
class PausingFiles final : public FileSystem {
 public:
  PausingFiles(FileSystem& files, std::function<void()> pause) : files_(files), pause_(std::move(pause)) {}
  InputOpening OpenInput(const Text& path) override {
    InputOpening opening = files_.OpenInput(path);
    if (opening.file) opening.file = std::make_unique<PausingFile>(std::move(opening.file), pause_);
    return opening;
  }
  ReplacementOpening ReplaceFile(const Text& path) override { return files_.ReplaceFile(path); }
  std::optional<FileIdentity> Identify(const Text& path) override { return files_.Identify(path); }

 private:
  class PausingFile final : public InputFile {
   public:
    PausingFile(std::unique_ptr<InputFile> file, std::function<void()>& pause) : file_(std::move(file)), pause_(pause) {}
    std::uint64_t Size() const override { return file_->Size(); }
    std::optional<std::uint64_t> ReadAt(std::uint64_t offset, std::span<std::byte> destination) override {
      pause_();
      return file_->ReadAt(offset, destination);
    }

   private:
    std::unique_ptr<InputFile> file_;
    std::function<void()>& pause_;
  };
  FileSystem& files_;
  std::function<void()> pause_;
};

// The strips of the first row stand as soon as its fit is made, while the
// rest of the picture loads with its progress shown; the picture's pixels
// follow when the load ends, with the line moved meanwhile kept. A load
// cancelled or failing after its strips stood takes them with it, and the
// picture open before comes back.
TEST_F(StudioSessionTest, TheFirstStripsStandWhileTheRestOfThePictureLoads) {
  // Noise, which does not compress: the file is read in several pieces.
  const auto noisy = [this](const std::string& name, bool cut) {
    std::uint32_t seed = 12345;
    std::vector<std::vector<std::byte>> rows(300, std::vector<std::byte>(300 * 3));
    for (auto& row : rows)
      for (std::byte& value : row) value = static_cast<std::byte>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<std::byte> file = pictures::MakePng(300, 300, 8, 2, rows);
    if (cut) file.erase(file.end() - 20000, file.end());
    PutFile(folder_.Path(name), file);
    return folder_.PathText(name);
  };
  enum class During { nothing, lineMoved, cancelled };
  const struct {
    const char* name;
    During during;
    bool cut;
  } cases[] = {
      {"nothing changed", During::nothing, false},
      {"the line moved during the load", During::lineMoved, false},
      {"cancelled during the load", During::cancelled, false},
      {"damaged after its first rows", During::nothing, true},
  };
  int at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "noisy" + std::to_string(at++) + ".png";
    StudioSession* running = nullptr;
    const LineView* shownDuring = nullptr;
    bool paused = false;
    PausingFiles files(files_, [&] {
      // The decode has asked for the first row's fit: the window runs it.
      if (paused || window_.workers.empty()) return;
      paused = true;
      StudioSession& session = *running;
      while (!window_.posted.empty() || !window_.workers.empty()) window_.Step(session);
      const Studio& studio = session.Core();
      ASSERT_TRUE(session.Loading());
      ASSERT_TRUE(studio.View());
      shownDuring = studio.View();
      EXPECT_FALSE(studio.Refitting());
      EXPECT_NE(Utf8FromText(studio.StatusText()).find("of 300 entries"), std::string::npos)
          << Utf8FromText(studio.StatusText());
      EXPECT_FALSE(studio.PixelsReady());
      EXPECT_EQ(studio.PictureAreaText(), u"Opening " + TextFromUtf8(file) + u"\u2026");
      EXPECT_EQ(studio.PictureAreaName(), u"picture: Opening " + TextFromUtf8(file) + u"\u2026");
      EXPECT_EQ(studio.TitleText(), TextFromUtf8(file) + u", row 1 \u2013 huestrip-studio");
      session.TimerFired(StudioTimer::progress);
      EXPECT_TRUE(session.ShowsProgress());
      if (c.during == During::lineMoved) {
        session.MoveLineBy(5);
        EXPECT_TRUE(studio.Refitting());
        EXPECT_TRUE(window_.workers.empty());  // nothing is fitted before the pixels are in
      }
      if (c.during == During::cancelled) session.CancelLoad();
    });
    // The fresh start's choices: a fit of at most 256 entries.
    StudioSession session(window_, PathRules::posix, {}, files);
    running = &session;
    const Text before = Picture("before" + std::to_string(at) + ".png", 20, 4);
    session.Open(before);
    window_.Settle(session);
    session.MoveLineTo(2);
    window_.Settle(session);
    session.Open(noisy(file, c.cut));
    window_.Settle(session);
    ASSERT_TRUE(paused);
    const Studio& studio = session.Core();
    EXPECT_FALSE(session.Loading());
    EXPECT_FALSE(session.ShowsProgress());
    if (c.during == During::cancelled || c.cut) {
      const Text name = TextFromUtf8(file);
      EXPECT_EQ(studio.MessageText(), c.cut ? name + u" could not be read: " +
                                                  LoadProblemText(LoadProblem::damagedData) + u"; before" +
                                                  TextFromUtf8(std::to_string(at)) + u".png is still open"
                                            : u"Opening " + name + u" was cancelled");
      EXPECT_EQ(studio.PicturePath(), before);
      EXPECT_EQ(studio.LineIndex(), 2);
      ExpectFinal(session, c.name);
      window_.timers.clear();
      continue;
    }
    ExpectFinal(session, c.name);
    EXPECT_TRUE(studio.PixelsReady());
    EXPECT_EQ(studio.PictureAreaName(), u"picture: " + TextFromUtf8(file));
    if (c.during == During::lineMoved) {
      EXPECT_EQ(studio.LineIndex(), 6);
    } else {
      // The strips made during the load stand: nothing was fitted again.
      EXPECT_EQ(studio.View(), shownDuring);
    }
    EXPECT_TRUE(window_.timers.empty());
  }
}

// A load given up leaves the picture open before, and its late result
// changes nothing; the progress shows only once the load is slow.
TEST_F(StudioSessionTest, ALoadCancelledLeavesThePictureBefore) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("first.png", 30, 4, 8, true));
  window_.Settle(session);
  ExpectFinal(session, "the first picture");
  session.Open(Picture("second.png", 50, 4));
  EXPECT_TRUE(session.Loading());
  EXPECT_FALSE(session.ShowsProgress());
  ASSERT_TRUE(window_.timers.count(StudioTimer::progress));
  session.TimerFired(StudioTimer::progress);
  EXPECT_TRUE(session.ShowsProgress());
  EXPECT_EQ(session.LoadingText(), u"Opening second.png\u2026");
  session.CancelLoad();
  EXPECT_FALSE(session.Loading());
  EXPECT_FALSE(window_.timers.count(StudioTimer::progress));
  window_.Settle(session);  // the decode runs on and hands its result back
  EXPECT_EQ(session.Core().PicturePath(), folder_.PathText("first.png"));
  EXPECT_EQ(session.Core().MessageText(), u"Opening second.png was cancelled");
  ExpectFinal(session, "after the cancel");
}

// Choices that change while a fit runs: its result shows, marked, and the
// next fit and line read start from the choices in force then.
TEST_F(StudioSessionTest, AChoiceChangedDuringAFitIsFittedNext) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("during.png", 40, 12));
  while (!session.Core().HasPicture()) ASSERT_TRUE(window_.Step(session));
  // The picture is open and its first fit is waiting on a worker.
  ASSERT_TRUE(session.Core().HasPicture());
  ASSERT_FALSE(session.Core().View());
  const std::size_t waiting = window_.workers.size();
  StudioChoices banded = session.Core().Choices();
  banded.band = 5;
  session.ControlsChanged(banded, false);
  session.MoveLineTo(6);
  EXPECT_EQ(window_.workers.size(), waiting);  // one fit at a time
  // The fit of row 1 ends and hands its strips back.
  while (!session.Core().View()) ASSERT_TRUE(window_.Step(session));
  EXPECT_TRUE(session.Core().Refitting());
  EXPECT_NE(Utf8FromText(session.Core().StatusText()).find("refitting"), std::string::npos);
  window_.Settle(session);
  ExpectFinal(session, "the band of 5 on row 6");
  EXPECT_EQ(session.Core().Options().sample.index, 6);
}

// Files through which the session reads, counting the opens.
class CountingFiles final : public FileSystem {
 public:
  explicit CountingFiles(FileSystem& files) : files_(files) {}
  InputOpening OpenInput(const Text& path) override {
    ++opens;
    return files_.OpenInput(path);
  }
  ReplacementOpening ReplaceFile(const Text& path) override { return files_.ReplaceFile(path); }
  std::optional<FileIdentity> Identify(const Text& path) override { return files_.Identify(path); }
  int opens = 0;

 private:
  FileSystem& files_;
};

// On a picture kept whole, the rows beside the one shown are fitted ahead:
// a step there shows its final strips at once and starts no fit; a step
// onto a row still being fitted ahead waits for that fit rather than
// starting another; a change of choice starts exactly one fit of the line
// and reads nothing from the file, a band included. Every map shown is the
// one the export writes.
TEST_F(StudioSessionTest, TheRowsBesideTheOneShownAreFittedAheadFromTheKeptPixels) {
  CountingFiles files(files_);
  StudioSession session(window_, PathRules::posix, {}, files);
  session.Open(Picture("ahead.png", 60, 20));
  window_.Settle(session);
  session.MoveLineTo(10);
  window_.Settle(session);
  ExpectFinal(session, "row 10");
  const int opened = files.opens;
  for (const std::int64_t step : {1, 1, -1, -1, -1}) {
    session.MoveLineBy(step);
    SCOPED_TRACE(session.Core().LineIndex());
    EXPECT_FALSE(session.Core().Refitting());
    EXPECT_LE(window_.workers.size(), 1u);  // the row beyond it, fitted ahead; none of its own
    ExpectFinal(session, "a step to a row fitted ahead");
    window_.Settle(session);  // the rows beside it are fitted ahead in turn
  }
  // A band: one fit of the line, from the kept pixels.
  StudioChoices banded = session.Core().Choices();
  banded.band = 5;
  session.ControlsChanged(banded, false);
  EXPECT_EQ(window_.workers.size(), 1u);
  EXPECT_TRUE(session.Core().Refitting());
  while (session.Core().Refitting()) ASSERT_TRUE(window_.Step(session));
  ExpectFinal(session, "the band of 5");
  // Its strips stand and the rows beside it are being fitted, with the band.
  EXPECT_EQ(window_.workers.size(), 2u);
  session.MoveLineBy(1);
  EXPECT_TRUE(window_.workers.size() == 2u && session.Core().Refitting());  // it waits for the fit ahead
  window_.Settle(session);
  ExpectFinal(session, "a step with the band onto a row being fitted ahead");
  EXPECT_EQ(session.Core().Options().sample.band, 5);
  EXPECT_EQ(files.opens, opened);  // the kept pixels gave every line
  // The last row has a row ahead on one side only.
  session.MoveLineTo(19);
  window_.Settle(session);
  ExpectFinal(session, "the last row");
  session.MoveLineBy(-1);
  EXPECT_FALSE(session.Core().Refitting());
}

// The straight line is first offered as the middle row; a press away from
// its ends starts a new one, the release ends it, and a press near an end
// takes hold of that end. The picture stands in its area as the window
// draws it, so a point of the window means the pixel drawn there.
TEST_F(StudioSessionTest, AStraightLineIsOfferedAsTheMiddleRowAndDrawnWithTheMouse) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("drawn.png", 80, 40));
  window_.Settle(session);
  StudioChoices straight = session.Core().Choices();
  straight.line = SampleLine::straight;
  session.ControlsChanged(straight, false);
  EXPECT_EQ(session.Core().Choices().ends, (std::array<std::int64_t, 4>{0, 20, 79, 20}));
  // 80 x 40 in an area 400 x 300: 5 units a pixel, 50 units from the top.
  const PictureArea area{400, 300, 1.0};
  const PictureOnScreen placed = session.Placed(area);
  EXPECT_EQ(placed.scaleX, 5.0);
  EXPECT_EQ(placed.top, 50.0);
  session.Press(100, 100, area);  // pixel 20,10
  session.Drag(200, 150, area);
  session.Drag(302, 226, area);   // pixel 60,35
  session.Release();
  EXPECT_EQ(session.Core().Choices().ends, (std::array<std::int64_t, 4>{20, 10, 60, 35}));
  EXPECT_EQ(session.Core().PointerText(), u"pixel 60,35");
  // Within reach of the first end, its end moves; off the picture, the
  // end stays at the picture's edge.
  session.Press(104, 99, area);
  session.Drag(-50, 10, area);
  session.Release();
  EXPECT_EQ(session.Core().Choices().ends, (std::array<std::int64_t, 4>{0, 0, 60, 35}));
  window_.Settle(session);
  ExpectFinal(session, "the line drawn");
  session.Left();
  EXPECT_EQ(session.Core().PointerText(), u"");
}

// Typed values are read as huestrip-cli reads its values, with a decimal
// comma and spaces allowed; one that cannot be read keeps the value in
// force, is marked, and the status line says why until it reads again.
TEST_F(StudioSessionTest, TypedValuesTakeADecimalCommaAndSayWhyTheyCannotBeRead) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("typed.png", 30, 8));
  window_.Settle(session);
  const struct {
    TypedField field;
    const char16_t* text;
    std::optional<double> value;
    const char16_t* problem;
  } cases[] = {
      {TypedField::tolerance, u"2,5", 2.5, nullptr},
      {TypedField::tolerance, u" 0.25 ", 0.25, nullptr},
      {TypedField::tolerance, u"abc", std::nullopt, u"Tolerance: \"abc\" is not a number"},
      {TypedField::tolerance, u"300", std::nullopt, u"Tolerance: 300 is above 255"},
      {TypedField::deltaE, u"0", std::nullopt, u"\u0394E2000: 0 is not above 0"},
      {TypedField::entries, u"1", std::nullopt, u"Entries: 1 is below 2"},
      {TypedField::band, u"-3", std::nullopt, u"Band of lines: -3 is negative"},
      {TypedField::decimals, u"7", std::nullopt, u"Channel decimals: 7 is above 6"},
      {TypedField::index, u"8", std::nullopt, u"Index: 8 is above 7"},
      {TypedField::index, u"7", 7.0, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<double> read = session.ReadTyped(c.field, c.text);
    EXPECT_EQ(read, c.value) << Utf8FromText(c.text);
    EXPECT_EQ(session.Core().Unreadable(c.field), c.problem != nullptr) << Utf8FromText(c.text);
    if (c.problem) {
      EXPECT_EQ(session.Core().StatusText().rfind(Text(c.problem) + u" (the value before stays in force); ", 0), 0u)
          << Utf8FromText(session.Core().StatusText());
      // Read again as a number, the mark and the reason go.
      session.ReadTyped(c.field, u"3");
      EXPECT_FALSE(session.Core().Unreadable(c.field));
    }
  }
  // The ends, with huestrip-cli's messages.
  session.SetLineKind(SampleLine::straight);
  session.TypeEnds(u"1,2,3");
  EXPECT_TRUE(session.Core().Unreadable(TypedField::ends));
  EXPECT_NE(session.Core().StatusText().find(u"Ends: \"1,2,3\" is not four numbers X0,Y0,X1,Y1"), Text::npos);
  session.TypeEnds(u"1, 2, 29, 7");
  EXPECT_FALSE(session.Core().Unreadable(TypedField::ends));
  EXPECT_EQ(session.Core().Choices().ends, (std::array<std::int64_t, 4>{1, 2, 29, 7}));
}

// The status names the bound that the count of entries does not allow, and
// claims no acceptance while a name blocks the export; without srgb colours
// it says that the scene renders the map brighter.
TEST_F(StudioSessionTest, TheStatusSaysWhatHoldsBackTheMap) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("status.png", 60, 4));
  window_.Settle(session);
  StudioChoices choices = session.Core().Choices();
  choices.deltaEOn = true;
  choices.deltaE = 0.1;
  choices.entries = 2;
  session.ControlsChanged(choices, true);
  window_.Settle(session);
  const std::string bound = Utf8FromText(session.Core().StatusText());
  EXPECT_NE(bound.find("; \u0394E2000 0.1 cannot be met with so few entries"), std::string::npos) << bound;
  EXPECT_EQ(bound.find("tolerance"), std::string::npos) << bound;
  choices = session.Core().Choices();
  choices.name = u"sky";
  session.ControlsChanged(choices, true);
  const std::string blocked = Utf8FromText(session.Core().StatusText());
  EXPECT_EQ(blocked.find("accepts"), std::string::npos) << blocked;
  EXPECT_NE(blocked.find("; Export is blocked: The name \u201csky\u201d is not allowed: "), std::string::npos) << blocked;
  EXPECT_FALSE(session.Core().CanExport());
  EXPECT_EQ(blocked.find("demo scene"), std::string::npos) << blocked;
  choices.name.clear();
  choices.colourSpace = ColourSpace::plain;
  session.ControlsChanged(choices, true);
  window_.Settle(session);
  EXPECT_NE(Utf8FromText(session.Core().StatusText()).find("the demo scene renders this map brighter"), std::string::npos);
}

// Another output folder chosen and then the picture's own again: the export
// writes beside the picture, and the label says so.
TEST_F(StudioSessionTest, ThePicturesFolderAfterAnotherSendsTheExportBesideThePicture) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("beside.png", 8, 3));
  window_.Settle(session);
  fs::create_directories(folder_.path() / "renders");
  session.ChooseOutputFolder(folder_.PathText("renders"));
  EXPECT_EQ(session.Core().OutputFolderLabel(), u"renders");
  session.ChoosePictureFolder();
  EXPECT_EQ(session.Core().OutputFolderLabel(), u"the picture's own folder");
  session.Export();
  window_.Settle(session);
  EXPECT_TRUE(fs::exists(folder_.path() / "beside_cm.inc"));
  EXPECT_FALSE(fs::exists(folder_.path() / "renders" / "beside_cm.inc"));
}

// An export asks before it replaces files and says so in its report; the
// report of an export stays marked as earlier once the choices change.
TEST_F(StudioSessionTest, AnExportAsksBeforeReplacingAndItsReportAgesWithTheChoices) {
  StudioSession session(window_, PathRules::posix, {}, files_);
  session.Open(Picture("sky.png", 8, 3));
  window_.Settle(session);
  session.Export();
  window_.Settle(session);
  EXPECT_TRUE(window_.questions.empty());
  ASSERT_FALSE(session.Core().ReportEntries().empty());
  EXPECT_EQ(session.Core().ReportEntries()[0], u"color map :  sky_cm.inc created");
  window_.answer = false;
  session.Export();
  EXPECT_EQ(window_.questions, std::vector<Text>{u"Replace sky_cm.inc, sky.inc and POV_sky.pov?"});
  EXPECT_TRUE(window_.workers.empty());
  EXPECT_FALSE(session.Exporting());
  session.MoveLineTo(2);
  window_.Settle(session);
  EXPECT_EQ(session.Core().ReportEntries()[0], u"The export before the choices changed:");
  EXPECT_EQ(session.Core().ReportEntries()[1], u"color map :  sky_cm.inc created");
  window_.answer = true;
  session.Export();
  window_.Settle(session);
  EXPECT_EQ(window_.questions.size(), 2u);
  EXPECT_EQ(session.Core().ReportEntries()[0], u"color map :  sky_cm.inc created");  // afresh, not marked
  EXPECT_EQ(session.ExportsWriting(), 0);
}

}  // namespace
}  // namespace huestrip
