// The desktop program's run apart from its windows: which arguments name
// pictures, which report each export gets, what the studio button does and
// the exit status, over files in memory.

#include "platform/desktop_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_pictures.h"
#include "support/memory_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// Answers the dialog and every report as told, and keeps what it was shown.
class ScriptedDesktop final : public DesktopPlatform {
 public:
  Text chosen;  // the dialog's answer; empty: cancelled
  // One answer serves every report of a run, the one about a studio that cannot start included.
  ReportAnswer answer = ReportAnswer::closed;
  Text studioProblem;  // StartStudio's answer

  int dialogs = 0;
  std::vector<DesktopReport> reports;
  // Each start asked for, in order, whether or not it succeeded.
  std::vector<Text> studios;

  Text ChoosePicture() override {
    ++dialogs;
    return chosen;
  }
  // Relative names land in /pictures/, where the tests put their files: sky.png becomes
  // /pictures/sky.png. The path must not be empty, since front() reads its first character.
  Text AbsolutePath(const Text& path) override { return path.front() == u'/' ? path : u"/pictures/" + path; }
  ReportAnswer ShowReport(const DesktopReport& report) override {
    reports.push_back(report);
    return answer;
  }
  Text StartStudio(const Text& picture) override {
    studios.push_back(picture);
    return studioProblem;
  }
};

constexpr char16_t kFilesCreated[] = u"files created";
constexpr char16_t kPovRay37[] = u"POV-Ray 3.7 will not read this colour map";
constexpr char16_t kNotAll[] = u"not all files were created";

// One run: the arguments and the desktop's three scripted answers go in, and the members from
// status on are what must come out. The table fills them by position, so a new member must keep
// this order.
struct RunCase {
  const char* name;
  std::vector<Text> arguments;
  Text chosen;
  ReportAnswer answer;
  Text studioProblem;
  // 0 also for a cancelled dialog, 1 when a picture could not be read, 2 when a file was not
  // written; 2 wins when both happen.
  int status;
  int dialogs;
  std::vector<Text> captions;
  std::vector<Text> studios;
  std::vector<Text> written;  // the .inc files that exist afterwards
};

TEST(DesktopRun, ArgumentsDialogReportsStudioAndExitStatus) {
  const Text wide = u"/pictures/wide.png";  // 300 entries: more than POV-Ray 3.7 takes
  // Some cases script an answer that must go unused. The relative argument comes with wide.png as
  // the dialog's choice, so a dialog opened by mistake would show in the count, the caption and
  // the files; the plain report is answered with openStudio, yet no studio may start.
  const std::vector<RunCase> cases = {
      {"cancelled dialog", {}, u"", ReportAnswer::closed, u"", 0, 1, {}, {}, {}},
      {"picture from the dialog", {}, u"/pictures/sky.png", ReportAnswer::closed, u"", 0, 1, {kFilesCreated}, {},
       {u"/pictures/sky.inc"}},
      {"a relative argument, no dialog", {u"sky.png"}, u"/pictures/wide.png", ReportAnswer::closed, u"", 0, 0,
       {kFilesCreated}, {}, {u"/pictures/sky.inc"}},
      {"options of a desktop change nothing", {u"--display=:1", u"-h", u"", u"/pictures/sky.png"}, u"",
       ReportAnswer::closed, u"", 0, 0, {kFilesCreated}, {}, {u"/pictures/sky.inc"}},
      {"options alone open the dialog", {u"--help"}, u"", ReportAnswer::closed, u"", 0, 1, {}, {}, {}},
      {"after --, a dash starts a name", {u"--", u"-dash.png"}, u"", ReportAnswer::closed, u"", 0, 0,
       {kFilesCreated}, {}, {u"/pictures/-dash.inc"}},
      {"a map too long, closed with OK", {wide}, u"", ReportAnswer::closed, u"", 0, 0, {kPovRay37}, {},
       {u"/pictures/wide.inc"}},
      {"a map too long, opened in the studio", {wide}, u"", ReportAnswer::openStudio, u"", 0, 0, {kPovRay37}, {wide},
       {u"/pictures/wide.inc"}},
      {"the studio cannot start", {wide}, u"", ReportAnswer::openStudio, u"no such file", 0, 0,
       {kPovRay37, kStudioProblemCaption}, {wide}, {u"/pictures/wide.inc"}},
      {"no studio from a plain report", {u"sky.png"}, u"", ReportAnswer::openStudio, u"", 0, 0, {kFilesCreated}, {},
       {u"/pictures/sky.inc"}},
      {"a folder beyond ASCII: the bare name opens", {u"/wörk/sky.png"}, u"", ReportAnswer::closed, u"", 0, 0,
       {kFilesCreated}, {}, {u"/wörk/sky.inc"}},
      {"a name beyond ASCII opens in no form", {u"/wörk/закат.png"}, u"", ReportAnswer::openStudio, u"", 0, 0,
       {kPovRay37}, {u"/wörk/закат.png"}, {u"/wörk/закат.inc"}},
      {"a missing picture", {u"missing.png"}, u"", ReportAnswer::closed, u"", 1, 0, {kNotAll}, {}, {}},
      {"a file not written", {u"locked.png"}, u"", ReportAnswer::closed, u"", 2, 0, {kNotAll}, {}, {}},
      {"a file not written outweighs a missing picture", {u"locked.png", u"missing.png", u"sky.png"}, u"",
       ReportAnswer::closed, u"", 2, 0, {kNotAll, kNotAll, kFilesCreated}, {}, {u"/pictures/sky.inc"}},
      {"a second picture of the same name keeps the first's files", {u"sky.png", u"sky.bmp"}, u"",
       ReportAnswer::closed, u"", 2, 0, {kFilesCreated, kNotAll}, {}, {u"/pictures/sky.inc"}},
  };
  for (const RunCase& c : cases) {
    // Files and desktop are new for each case, so nothing written or shown in one counts in the
    // next.
    MemoryFileSystem files;
    // locked.png is a good picture like the others, and only its output fails; missing.png is left
    // out on purpose.
    for (const char16_t* name : {u"/pictures/sky.png", u"/pictures/-dash.png", u"/pictures/locked.png", u"/wörk/sky.png",
                             u"/wörk/закат.png"})
      files.Put(name, RgbPng(PatternRows(3, 2)));
    // Shares its stem with sky.png, so both exports aim at /pictures/sky.inc and the second must
    // be turned away.
    files.Put(u"/pictures/sky.bmp", RgbBmp(PatternRows(4, 2)));
    files.Put(wide, RgbPng(PatternRows(300, 2)));
    // Only the scene is refused, yet the case expects no locked.inc either: the three files are
    // written together or not at all.
    files.FailReplacing(u"/pictures/POV_locked.pov", WriteProblem::noPermission);
    ScriptedDesktop desktop;
    desktop.chosen = c.chosen;
    desktop.answer = c.answer;
    desktop.studioProblem = c.studioProblem;
    ExportOptions options;
    // Matches the '/' paths used throughout, whatever system the test runs on.
    options.pathRules = PathRules::posix;

    EXPECT_EQ(RunDesktop(c.arguments, options, desktop, files), c.status) << c.name;
    EXPECT_EQ(desktop.dialogs, c.dialogs) << c.name;
    std::vector<Text> captions;
    for (const DesktopReport& report : desktop.reports) captions.push_back(report.caption);
    EXPECT_EQ(captions, c.captions) << c.name;
    EXPECT_EQ(desktop.studios, c.studios) << c.name;
    // No case leaves more than one such file, so the order of Paths() does not matter. The length
    // test comes first because size() - 4 would wrap round for a shorter path and make substr
    // throw.
    std::vector<Text> written;
    for (const Text& path : files.Paths())
      if (path.size() > 4 && path.substr(path.size() - 4) == u".inc" && path.find(u"_cm.inc") == Text::npos)
        written.push_back(path);
    EXPECT_EQ(written, c.written) << c.name;
    // Only a failed start brings a second report to look at. The size test guards reports[1],
    // since the failed EXPECT on the captions above would not have stopped the test.
    if (c.studioProblem.empty() || desktop.reports.size() < 2) continue;
    EXPECT_EQ(desktop.reports[1].text, c.studioProblem) << c.name;
    // This report is answered with openStudio too; the single entry expected in studios shows that
    // it starts nothing again.
    EXPECT_FALSE(desktop.reports[1].offerStudio) << c.name;
  }
}

// Only a report of a map POV-Ray 3.7 will not read offers the studio, and
// only once every file is written: the studio's export starts from them.
TEST(DesktopRun, StudioOfferedOnlyForWrittenMapsPovRay37Refuses) {
  MemoryFileSystem files;
  files.Put(u"/pictures/wide.png", RgbPng(PatternRows(300, 2)));
  // Leaves wide.png with a map that is too long and a scene that fails, to see which of the two
  // decides the report.
  files.FailReplacing(u"/pictures/POV_wide.pov", WriteProblem::noPermission);
  // Exactly 256 entries, the most POV-Ray 3.7 takes, so this export must count as a plain success.
  files.Put(u"/pictures/fits.png", RgbPng(PatternRows(256, 2)));
  ScriptedDesktop desktop;
  desktop.answer = ReportAnswer::openStudio;
  ExportOptions options;
  options.pathRules = PathRules::posix;
  // The failure of the first picture sets the status, though the second is written in full.
  EXPECT_EQ(RunDesktop({u"wide.png", u"fits.png"}, options, desktop, files), 2);
  ASSERT_EQ(desktop.reports.size(), 2u);
  // The unwritten file takes the caption before the map's length does, and with it the studio
  // offer goes.
  EXPECT_EQ(desktop.reports[0].caption, kNotAll);
  EXPECT_FALSE(desktop.reports[0].offerStudio);
  EXPECT_EQ(desktop.reports[1].caption, kFilesCreated);
  EXPECT_FALSE(desktop.reports[1].offerStudio);
  // Both reports were answered with openStudio, so an empty list shows that the answer counts only
  // where the studio was offered.
  EXPECT_TRUE(desktop.studios.empty());
}

}  // namespace
}  // namespace huestrip
