#pragma once

// huestrip-studio's state and everything it decides, free of any window
// system: the picture, the sampled line, the choices, the strips and the
// texts. The platform layer draws what this gives, routes the user's input
// to it, and runs its jobs off the window's thread: each Take*Job gives work
// that runs anywhere (Run*Job) and whose result goes back through *Done on
// the window's thread; a result that an input has overtaken is dropped.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "studio/core_link.h"
#include "studio/studio_choices.h"
#include "studio/studio_picture.h"
#include "studio/studio_strips.h"
#include "text/text.h"

namespace huestrip {

struct StripJob {
  std::uint64_t generation = 0;
  std::uint64_t pictureSerial = 0;
  std::shared_ptr<const StudioPicture> picture;  // a picture kept whole, sampled in the job
  std::shared_ptr<const SampledLine> line;       // otherwise the line decoded again
  Text path;                                     // the picture's, for the output names
  SampleChoice choice;
  ExportOptions options;
  bool preview = false;  // the line of a reduced copy, shown until the exact one comes
  // A line beside the one shown, fitted ahead of a step there (its ticket,
  // for Studio::AheadDone); 0 for the line in force.
  std::uint64_t ahead = 0;
};

struct StripResult {
  std::uint64_t generation = 0;
  std::uint64_t pictureSerial = 0;
  bool preview = false;
  std::shared_ptr<const LineView> view;
  WrittenMap map;
};

// The fit, the map's written lines and the map read back along the line.
StripResult RunStripJob(const StripJob& job);
// The line the job's strips are made of, and its strips.
SampledLine StripLineOf(const StripJob& job);
StripResult StripsOf(const StripJob& job, SampledLine line);

struct LineJob {
  std::uint64_t generation = 0;
  std::uint64_t pictureSerial = 0;
  FileSystem* files = nullptr;  // the studio's, which outlives its jobs
  Text path;
  SampleChoice choice;
  ExportOptions options;  // how the line is read: its band, profile and light
};

struct LineResult {
  std::uint64_t generation = 0;
  std::uint64_t pictureSerial = 0;
  SampleChoice choice;
  StudioLine load;
  ExportOptions options;
};

LineResult RunLineJob(const LineJob& job);

// Where the picture stands in an area of the window, in the window's units:
// its top left corner and the size of one of its pixels.
struct PictureOnScreen {
  double left = 0, top = 0, scaleX = 1, scaleY = 1;
};

// The picture fitted into an area `areaWidth` x `areaHeight` and centred; a
// picture of a few rows (or columns) has each drawn up to 12 units high (or
// wide), so that every one of them can be clicked. `unit` is the window's
// units in a pixel at 96 dots per inch.
PictureOnScreen PlacePicture(double areaWidth, double areaHeight, std::int64_t width, std::int64_t height,
                             double unit = 1.0);

// The tolerance slider runs along the square root of the tolerance, so that
// the small tolerances people use get most of its length: its position
// from 0 to 1, and the tolerance at a position.
double SliderPosition(double tolerance);
double ToleranceAtSlider(double position);

// The fields where a number is typed.
enum class TypedField { index, tolerance, deltaE, entries, band, decimals, ends };
inline constexpr int kTypedFields = 7;

// What the control of a typed number offers: from `least` to `most` in
// steps of `step`. The bounds are those of the option with the same value,
// a count at most the studio's largest; the index's most is the picture's.
struct TypedRange {
  double least;
  double most;
  double step;
};
TypedRange TypedFieldRange(TypedField field);

class Studio {
 public:
  // The studio reads pictures and looks for outputs through `files`, which
  // must outlive it and every job it gives.
  Studio(PathRules rules, StudioSettings settings, FileSystem& files);

  // A load of the picture at `path` has started. A picture still loading
  // whose first strips were shown goes with the load before it.
  void LoadStarted(const Text& path);
  // The first strips of the picture being loaded, fitted from its first
  // line as soon as the decode had it: `shape` is the picture without its
  // pixels, `choices` those the strips were made with. While the rest of
  // the picture loads they stand for it, its pixels to come; once it has
  // loaded, they serve if its line is the same.
  void FirstStrips(const Text& path, StudioPicture shape, const StudioChoices& choices, SampledLine line,
                   StripResult strips);
  // A decoded picture replaces the shown one; a failed load leaves it and
  // says why in the message, except that a picture whose first strips stand
  // goes. With `firstStripsComing`, the strips of its first line, fitted
  // during the decode, are on their way and no fit starts before them.
  void PictureLoaded(const Text& path, PictureLoad load, bool firstStripsComing = false);
  // The options whose line a picture opened now starts with, for its load to
  // sample on the way: row 1 when the line is a row; nothing otherwise.
  std::optional<ExportOptions> FirstLineOptions() const;
  void LoadCancelled(const Text& path);
  Text LoadingText(const Text& path) const;  // beside the progress of a slow load
  bool HasPicture() const { return picture_ != nullptr; }
  // The picture's pixels are there to be drawn: a picture is open and its
  // load has ended (its first strips may stand before).
  bool PixelsReady() const { return picture_ && !pixelsDue_; }
  // What the picture's area says while it has no pixels to draw.
  Text PictureAreaText() const;
  // The picture's area as a screen reader names it: "picture", then what
  // it shows, the picture's file name or that it is being opened.
  Text PictureAreaName() const;
  const StudioPicture* Picture() const { return picture_.get(); }
  const Text& PicturePath() const { return path_; }

  SampleLine Line() const { return settings_.choices.line; }
  std::int64_t LineIndex() const { return index_; }
  std::int64_t LineCount() const;   // rows, or columns
  std::int64_t LineLength() const;  // pixels along the line
  void SetLineKind(SampleLine line);
  void MoveLineTo(std::int64_t index);
  void MoveLineBy(std::int64_t steps);
  // A point of the picture in its own pixels: the line through it.
  void PointAt(double x, double y);
  // The mouse on the picture, in its own pixels: a row or column follows
  // it; a straight line is drawn from the press to the release, or an end
  // within `reach` pixels of the press is dragged.
  void Press(double x, double y, double reach);
  void Drag(double x, double y);
  void Release();
  bool Dragging() const { return dragging_; }
  // The pixel under the pointer, shown beside the picture; none off it.
  void Hover(std::optional<std::array<double, 2>> at);
  Text PointerText() const;

  const StudioChoices& Choices() const { return settings_.choices; }
  void SetChoices(const StudioChoices& choices);
  // The choices as the controls show them, with the Fitted switch: a
  // tolerance, a colour difference or a count asked for is a fit asked for.
  void ControlsChanged(StudioChoices shown, bool fittedTicked);
  // What was typed into a field, read as huestrip-cli reads its value
  // (with a decimal comma taken for the point, and spaces left out). A
  // value that cannot be read leaves the choice in force; the field is
  // then marked and the status line says why, until it reads again.
  std::optional<double> ReadTyped(TypedField field, const Text& text);
  void TypeEnds(const Text& text);
  bool Unreadable(TypedField field) const { return !typedProblem_[static_cast<int>(field)].empty(); }
  ExportOptions Options() const;
  MapKind MapInForce() const;

  std::optional<StripJob> TakeStripJob();
  void StripsDone(StripResult result);
  // Once the strips of a row or column of a picture kept whole stand, the
  // lines on either side are fitted ahead, on workers of their own, so that
  // a step of the line shows its strips as soon as it is taken; a step to a
  // line fitted ahead, or still being fitted, starts no fit of its own.
  std::vector<StripJob> TakeAheadJobs();
  void AheadDone(std::uint64_t ticket, StripResult result);
  // For a reduced picture: the exact line, once the line has stopped moving.
  std::optional<LineJob> TakeLineJob();
  // A line job would be given now: the kept pixels cannot give the line.
  bool LineWanted() const;
  void LineDone(LineResult result);
  // The strips shown belong to an earlier line or choice; the colour map
  // text is then not to be had.
  bool Refitting() const;
  const LineView* View() const { return view_.get(); }
  // For a window that keeps what it drew the strips from: held, the view
  // cannot go and a later one take its address.
  std::shared_ptr<const LineView> SharedView() const { return view_; }
  // What the deviation strip plots, and the bound it draws as a line.
  DeviationMeasure Measure() const;
  std::optional<double> BoundShown() const;

  Text TitleText() const;
  Text StatusText() const;
  // Why the name is not used, or the straight line's end the picture
  // lacks, or else what went wrong last (a picture that could not be read).
  Text MessageText() const;
  // What Copy puts on the clipboard: POV-Ray's color_map block, or the
  // chosen program's whole file; and what the window says once it has.
  Text ColourMapText() const;
  Text CopiedText() const;
  // What Copy copies, after "Copy ": "the color_map", "the SVG file".
  Text CopiedThing() const;
  // The caption of the strip that shows the map as its program blends it.
  Text MapStripCaption() const;
  Text DeviationScaleText(double scale) const;  // the deviation strip's caption

  // A picture is open and the choices can be written (the name is one the
  // files can declare, and the line lies in the picture).
  bool CanExport() const;
  // The outputs that exist already, which an export would replace, and the
  // question to ask before it does: empty when none exists.
  std::vector<Text> ExistingOutputs() const;
  Text ReplaceQuestion() const;
  Text ReplaceDetail() const;
  Text OutputFolderShown() const;
  // The output folder by its own name, as a narrow label shows it: "shots",
  // or that it is the picture's own folder.
  Text OutputFolderLabel() const;
  void ExportDone(const StudioExport& result);
  const std::vector<Text>& ReportEntries() const { return report_; }

  StudioSettings Settings() const { return settings_; }

 private:
  void Changed();
  // A new picture replaces the shown one, with the first line in force.
  void NewPicture(const Text& path, StudioPicture picture);
  // The picture whose first strips stood while it loaded goes, and the one
  // shown before comes back: its load failed, was cancelled or was
  // overtaken.
  void CloseUnloadedPicture();
  void OfferFirstEnds();
  Text ShownStatus() const;
  // The kept pixels give the line the export reads: a whole picture, and
  // 8 bits enough for the decimals; a band, a straight line or a colour
  // profile to apply want the decoder's own 8-bit channels.
  bool KeptLineExact() const;
  bool KeptLineBanded() const;
  bool ExactLineFor(const ExportOptions& options) const;
  // A straight line's end lies outside the picture: there is no line to
  // read, fit or export until the ends change.
  bool EndOutside() const;

  PathRules rules_;
  StudioSettings settings_;
  FileSystem* files_;
  Text path_;
  std::shared_ptr<const StudioPicture> picture_;
  std::int64_t index_ = 0;
  std::uint64_t pictureSerial_ = 0;     // counts the pictures opened
  std::uint64_t generation_ = 0;        // of the line and choices in force
  std::uint64_t shownGeneration_ = 0;   // of the strips shown
  std::uint64_t previewGeneration_ = 0; // of the reduced copy's strips asked for last
  // The path of the picture being loaded, from LoadStarted until its load
  // ends.
  std::optional<Text> loading_;
  // The picture shown is the shape of one still loading, without pixels.
  bool pixelsDue_ = false;
  // What that shape took the place of, until its load ends.
  struct Shown {
    Text path;
    std::shared_ptr<const StudioPicture> picture;
    std::int64_t index = 0;
    std::shared_ptr<const LineView> view;
    WrittenMap map;
    std::shared_ptr<const SampledLine> exactLine;
    SampleChoice exactChoice;
    ExportOptions exactOptions;
    std::vector<Text> report;
    bool reportEarlier = false;
  };
  std::optional<Shown> before_;
  // The first strips of the picture loaded are on their way, fitted while
  // it was decoded; as they were when it loaded, of this generation.
  bool firstStripsDue_ = false;
  std::uint64_t firstStripsGeneration_ = 0;
  bool stripJobRunning_ = false;
  bool lineJobRunning_ = false;
  // The generation whose line could not be read again from the file: it is
  // asked for again once the line or a choice changes, not over and over.
  std::optional<std::uint64_t> lineUnreadAt_;
  // The exact line of a reduced picture, for the choice it was decoded for.
  std::shared_ptr<const SampledLine> exactLine_;
  SampleChoice exactChoice_;
  ExportOptions exactOptions_;
  // The strips of a line for the choices then in force: fitted ahead, or
  // shown before; kept for the lines about the one in force.
  struct KeptStrips {
    std::uint64_t ticket = 0;
    std::uint64_t pictureSerial = 0;
    StudioChoices choices;
    std::int64_t index = 0;
    bool running = true;
    std::shared_ptr<const LineView> view;
    WrittenMap map;
  };
  bool KeptFor(const KeptStrips& kept, std::int64_t index) const;
  void PruneKept();
  std::vector<KeptStrips> kept_;
  std::uint64_t aheadTickets_ = 0;
  std::shared_ptr<const LineView> view_;
  WrittenMap map_;
  Text message_;
  std::vector<Text> report_;
  bool reportEarlier_ = false;  // the report is of an export before the choices changed
  bool dragging_ = false;
  std::optional<int> draggedEnd_;  // 0 or 1: the straight line's end being dragged
  std::optional<std::array<std::int64_t, 2>> pointer_;
  std::array<Text, kTypedFields> typedProblem_;
};

}  // namespace huestrip
