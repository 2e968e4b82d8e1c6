// The report of an export and the messages that say what went wrong and what
// POV-Ray 3.7 will refuse of what it wrote, worded once for huestrip-cli,
// the desktop report and the studio alike.

#include "app/outcome_messages.h"

#include <algorithm>
#include <vector>

#include "image/picture_load.h"
#include "text/number_text.h"

namespace huestrip {
namespace {

// What the report says of a file, after its name: an output that was not
// even tried, because of the picture or an earlier export of the run, is
// "not written".
const char16_t* ReportStatus(ExportState state, const FilesWritten& files, OutputKind kind) {
  // The state answers first where no file was attempted. outputIsPicture, outOfMemory and written
  // go on to the file's own flag, so after running out of memory a file without that flag "could
  // not be written". The spaces at both ends belong to the text, as ReportEntries joins it
  // straight to the file name.
  switch (state) {
    case ExportState::pictureUnread:
    case ExportState::lineOutside:
    case ExportState::writtenEarlier: return u" not written ";
    case ExportState::outputIsPicture:
    case ExportState::outOfMemory:
    case ExportState::written: break;
  }
  return files.Written(kind) ? u" created " : u" could not be written ";
}

// "a.inc", "a.inc and b.inc", "a.inc, b.inc and c.inc"; `lastJoin` " or "
// gives "PNG, BMP or icon".
Text ListText(const std::vector<Text>& names, const char16_t* lastJoin = u" and ") {
  // What goes before a name depends on its place: nothing before the first, `lastJoin` before the
  // last, a comma before those between. Two names therefore get no comma, and an empty list gives
  // an empty text.
  Text list;
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (at > 0) list += at + 1 == names.size() ? lastJoin : u", ";
    list += names[at];
  }
  return list;
}

// The loader's formats as a sentence lists them: "PNG, BMP or icon".
Text FormatNames() {
  // Taken from the loader's own list, so a format added there appears in the "not a ... file"
  // message without an edit here.
  std::vector<Text> names;
  for (const PictureFormat& format : PictureFormats()) names.emplace_back(format.name);
  return ListText(names, u" or ");
}

}  // namespace

// Gives a bare clause, with no file name and no colon, to be set behind both. An unknown cause
// gets the general sentence after the switch rather than an empty text.
Text ReadProblemText(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::noSuchFile: return u"no such file";
    case ReadProblem::noPermission: return u"no permission to read it";
    case ReadProblem::pathTooLong: return u"the path, or a name in it, is longer than the system allows";
    case ReadProblem::linkLoop: return u"its symbolic links lead round in a loop";
    case ReadProblem::inUse: return u"the file is held open for writing by another program";
    case ReadProblem::notAFile: return u"not a regular file";
    case ReadProblem::readFailed:
    case ReadProblem::none: break;
  }
  return u"the file could not be read";
}

// `problem.load` chooses the text, and `problem.file` counts only when the file itself could not
// be read. ProblemMessages puts the picture's name and a colon in front.
Text LoadProblemText(PictureProblem problem) {
  switch (problem.load) {
    case LoadProblem::fileUnreadable: return ReadProblemText(problem.file);
    case LoadProblem::notAPicture: return u"not a " + FormatNames() + u" file";
    case LoadProblem::damagedData: return u"damaged picture data";
    case LoadProblem::tooLarge: return u"the picture is too large for memory";
    case LoadProblem::iconDirectoryDamaged: return u"damaged icon file: its directory is cut short or names no picture";
    case LoadProblem::iconEntryOutside:
      return u"damaged icon file: the chosen picture's bytes lie outside the file or inside its directory";
    case LoadProblem::iconEntryDamaged: return u"damaged icon file: the chosen picture's data cannot be decoded";
    case LoadProblem::sideTooLong: return u"a side is longer than 1,000,000 pixels";
    case LoadProblem::outsidePicture: return u"the sampled row or column lies outside the picture";
    case LoadProblem::unsupportedColours: return u"a JPEG picture in CMYK colours, which huestrip cannot read";
    case LoadProblem::tooManyScans: return u"a progressive JPEG picture of more scans than its size allows";
    case LoadProblem::unsupportedTiff:
      return u"a TIFF picture in colours or a layout huestrip cannot read (it reads grey, RGB and palette)";
    case LoadProblem::animatedWebp: return u"an animated WebP picture, which huestrip cannot read";
    case LoadProblem::stopped: return u"the reading was stopped";
    case LoadProblem::none: break;
  }
  return u"the picture could not be read";
}

// Joined directly to "could not be written", so each reason starts with its own colon, and an
// unknown one is empty and leaves that sentence complete.
Text WriteProblemText(WriteProblem problem) {
  switch (problem) {
    case WriteProblem::noSuchFolder: return u": no such folder";
    case WriteProblem::noPermission: return u": no permission to write there";
    case WriteProblem::inUse: return u": the file is held open by another program";
    case WriteProblem::notAFile: return u": a folder or another kind of object stands there";
    case WriteProblem::diskFull: return u": the disk is full, or the file grew past the largest size allowed";
    case WriteProblem::nameTooLong: return u": the name is longer than the folder allows";
    case WriteProblem::pathTooLong: return u": the path is longer than the system allows";
    case WriteProblem::linkLoop: return u": its symbolic links lead round in a loop";
    case WriteProblem::socket: return u": a socket stands there";
    case WriteProblem::isThePicture: return u": it is the picture itself";
    case WriteProblem::othersLink:
      return u": the symbolic link there belongs to another user in a shared folder, so huestrip does not follow it";
    case WriteProblem::othersFile:
      return u": the file there belongs to another user in a shared folder, so only that user may replace it";
    // True only of a set of three; ProblemMessages puts a more general text in its place when
    // another number of files was chosen.
    case WriteProblem::keptWithTheOthers: return u": kept back, since another of the three files could not be written";
    case WriteProblem::failed:
    case WriteProblem::none: return u"";
  }
  return u"";
}

// Goes through three steps: states that ended the export before its files return early; each
// chosen file that was not written gets a message; and if some files are new while others are not,
// a last message says that the set does not match. Files that were not chosen are passed over and
// do not count as failures.
std::vector<Text> ProblemMessages(ExportState state, PictureProblem problem, const FilesWritten& files,
                                  const ExportNames& names) {
  const Text& picture = names.picture;
  std::vector<Text> messages;
  switch (state) {
    case ExportState::pictureUnread:
      messages.push_back(picture + u": " + LoadProblemText(problem));
      return messages;  // nothing else was tried
    // Takes the words of tooLarge whatever `problem` holds.
    case ExportState::outOfMemory:
      messages.push_back(picture + u": " + LoadProblemText(LoadProblem::tooLarge));
      return messages;  // no file was tried
    // ExportMessages words both of these states itself and returns before it would call this
    // function, so an empty list here does not mean success.
    case ExportState::lineOutside:
    case ExportState::writtenEarlier: return messages;
    case ExportState::outputIsPicture:
    case ExportState::written: break;
  }
  std::vector<Text> newFiles;
  std::vector<Text> oldFiles;
  // Needed only for the wording of keptWithTheOthers below.
  const auto chosen = std::count(files.chosen.begin(), files.chosen.end(), true);
  for (const OutputFile& output : kOutputFiles) {
    if (!files.Chosen(output.kind)) continue;
    if (files.Written(output.kind)) {
      newFiles.push_back(names.FileNameOf(output.kind));
      continue;
    }
    // The bare file name is kept for the message on the whole set; the file's own message uses its
    // path.
    oldFiles.push_back(names.FileNameOf(output.kind));
    // POV-Ray's three files are "the three"; --format may choose more or fewer.
    const WriteProblem written = files.ProblemOf(output.kind);
    // With --format svg,css two files are chosen, and "another of the three files" would be
    // untrue, so the general wording takes its place. With three chosen the usual text stands.
    const Text reason = written == WriteProblem::keptWithTheOthers && chosen != 3
                            ? Text(u": kept back, since another of the files could not be written")
                            : WriteProblemText(written);
    messages.push_back(names.PathOf(output.kind) + u": could not be written" + reason);
  }
  // A file that took its place before another failed to, and whose old
  // file the system could not put back, leaves a set that does not match.
  if (!newFiles.empty() && !oldFiles.empty()) {
    // Number follows each list's own size, and the closing "file" or "files" follows the new ones,
    // whose old versions are lost. One new file and two old ones read "a.inc is new, b.inc and
    // c.pov are as before, as the old file could not be put back".
    messages.push_back(picture + u": the files do not match: " + ListText(newFiles) +
                    (newFiles.size() == 1 ? u" is new, " : u" are new, ") + ListText(oldFiles) +
                    (oldFiles.size() == 1 ? u" is" : u" are") + u" as before, as the old " +
                    (newFiles.size() == 1 ? u"file" : u"files") + u" could not be put back");
  }
  return messages;
}

// What keeps POV-Ray 3.7 from an include path, as the warning words it.
Text IncludeTroubleText(IncludeTrouble trouble, const Text& path) {
  // Gives a phrase to follow a subject that the caller has written. `path` is used for its length
  // alone, so pass the same text that the subject names, whole path or bare name.
  switch (trouble) {
    case IncludeTrouble::beyondAscii: return u"holds characters beyond ASCII";
    case IncludeTrouble::quote: return u"holds a quotation mark";
    case IncludeTrouble::endsTheString: return u"holds a backslash before a quotation mark";
    case IncludeTrouble::tooLong:
      // The limit printed is one below the constant, so a text as long as kLongestPovRayString is
      // already too long.
      return Words() << u"has " << path.size() << u" bytes, more than the " << kLongestPovRayString - 1 << u" it reads";
    case IncludeTrouble::none: break;
  }
  return Text();
}

// Gives at most one warning on the entries and one on the include. For the include the ways out
// are tried in a fixed order: the folder's short name, a bare name that would end the string, a
// bare name with another trouble, and last a bare name that works. Each one returns, so their
// order decides what the user is told.
std::vector<Text> PovRayWarnings(const FilesWritten& files, const ColourMapSummary& colourMap,
                                 const IncludeForm& include, const ExportNames& names) {
  std::vector<Text> messages;
  // The limit belongs to POV-Ray 3.7, so an export for pov38 is exempt. A map with exactly the
  // allowed number of entries brings no warning.
  if (files.Written(OutputKind::colourMap) && !files.formats.Has(OutputFormat::pov38) &&
      colourMap.entries > kPovRay37Entries) {
    messages.push_back(Words() << u"warning: " << names.PathOf(OutputKind::colourMap) << u": " << colourMap.entries
                            << u" colour-map entries; POV-Ray 3.7 allows at most " << kPovRay37Entries
                            << u" and stops with \"Blend_Map too long\" (3.8 and later accept it)");
  }
  // With no trouble in the whole path there is nothing more to say; the code below takes for
  // granted that `wholePath` names one.
  if (!files.Written(OutputKind::scene) || include.wholePath == IncludeTrouble::none) return messages;
  const Text warning = u"warning: " + names.PathOf(OutputKind::scene) + u": ";
  // A short path settles the matter whatever trouble the bare name has, so it is looked at first.
  if (!include.shortPath.empty()) {
    messages.push_back(warning + u"the colour map's path " +
                    IncludeTroubleText(include.wholePath, names.PathOf(OutputKind::colourMap)) +
                    u", which POV-Ray 3.7 cannot open, so the scene includes it by its folder's short name, " +
                    include.shortPath);
    return messages;
  }
  const Text bareName = names.FileNameOf(OutputKind::colourMap);
  // Kept apart because the outcome differs: the scene names no colour map at all. The broader test
  // below would catch this case too and describe it wrongly, so this one must come first.
  if (include.bareName == IncludeTrouble::endsTheString) {
    messages.push_back(warning + u"the colour map's name " + bareName + u" " +
                    IncludeTroubleText(include.bareName, bareName) +
                    u", which would end POV-Ray's string, so the scene names no colour map and stops POV-Ray with an "
                    u"error; give the picture a name of ASCII letters and digits");
    return messages;
  }
  // For the other troubles neither the path nor the name can be opened, and only a new name for
  // the picture helps.
  if (include.bareName != IncludeTrouble::none) {
    messages.push_back(warning + u"the colour map's name " + bareName + u" " +
                    IncludeTroubleText(include.bareName, bareName) +
                    u", so POV-Ray 3.7 opens it in no form; give the picture a name of ASCII letters and digits");
    return messages;
  }
  // Reached only when the bare name has no trouble. The scene then depends on where it is
  // rendered, which is why the message names the folder.
  messages.push_back(warning + u"the colour map's path " +
                  IncludeTroubleText(include.wholePath, names.PathOf(OutputKind::colourMap)) +
                  u", which POV-Ray 3.7 cannot open, so the scene includes " + bareName +
                  u" by its bare name: render it in its folder");
  return messages;
}

// Speaks up when the identifier made from the base name keeps none of its letters. It stays silent
// if --name was given, if the colour map was not written, or if the name does leave something
// recognisable; the result holds one message at most.
std::vector<Text> IdentifierWarnings(const FilesWritten& files, const ExportNames& names, const ExportOptions& options) {
  if (!options.name.empty() || !files.Written(OutputKind::colourMap) || !IdentifierSaysNothing(names.baseName))
    return {};
  return {u"warning: " + names.PathOf(OutputKind::colourMap) + u": its identifier " +
          ColourMapIdentifier(names.baseName) +
          u" keeps no letter of the picture's name, so the map of another picture named in such letters, of as many "
          u"characters, clashes with it in one scene; --name gives it a name of your own"};
}

// `lineIndex` matters only for a row or column. For a straight line it is ignored, and the four
// ends are printed as --line takes them.
Text SampledLineText(const ExportOptions& options, std::int64_t lineIndex) {
  const SampleChoice& sample = options.sample;
  if (sample.line == SampleLine::straight) {
    return Words() << u"line " << sample.ends[0] << u"," << sample.ends[1] << u"," << sample.ends[2] << u","
                   << sample.ends[3];
  }
  return Words() << (sample.line == SampleLine::column ? u"column " : u"row ") << lineIndex;
}

// Tests the first end and otherwise blames the second, so it holds only once an end is known to
// lie outside. Coordinates start at 0: in a picture 41 wide an x of 41 fails 41 < 41, and ends
// 41,0,0,0 give "pixel 41,0". If both ends are outside, the first is named.
Text MissingEndText(const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  const bool firstInside = sample.ends[0] < width && sample.ends[1] < height;
  // The index of that end's x in `ends`, with its y right after it.
  const std::size_t end = firstInside ? 2 : 0;
  return Words() << u"pixel " << sample.ends[end] << u"," << sample.ends[end + 1];
}

// Only words the cut; whether there was one is for the caller to test. Counts of 2 and 5 give "2
// to 5 lines averaged", and equal counts give a single number.
Text BandCutText(const ExportOptions& options, const LineRead& line) {
  Words text;
  text << u"the picture's edge cuts --band " << options.sample.band << u": " << line.fewestAveraged;
  if (line.fewestAveraged != line.mostAveraged) text << u" to " << line.mostAveraged;
  return text << u" lines averaged";
}

// An empty text means that nothing speaks against the profile, and ColourProfileText then offers
// the conversion. A new ProfileFit value therefore needs a case here, or its profile would be
// announced as one that --icc converts.
Text ProfileFitReason(ProfileFit fit) {
  switch (fit) {
    case ProfileFit::none:
    case ProfileFit::fits: return Text();
    case ProfileFit::unreadable: return u"it cannot be read";
    case ProfileFit::tooLarge: return u"it is larger than 4 MiB";
    case ProfileFit::greyOnColour: return u"it is for grey pictures and this one is in colour";
    case ProfileFit::colourOnGrey: return u"it is for colour pictures and this one is grey";
    case ProfileFit::cmyk: return u"it is for CMYK colours";
    case ProfileFit::lab: return u"it is for Lab colours";
    case ProfileFit::otherColours: return u"it is for colours other than RGB or grey";
    case ProfileFit::deviceLink: return u"it links two devices and describes no picture's colours";
    case ProfileFit::abstract: return u"it is an abstract profile and describes no picture's colours";
  }
  return Text();
}

// Two questions choose the sentence: whether conversion was asked for, and whether a reason speaks
// against the profile. `wording` matters only when it was not asked for: the window's text names
// its tick box, the other names --icc.
Text ColourProfileText(const ExportOptions& options, const ProfileRead& profile, Wording wording) {
  // A profile too large to be read has no name to show.
  const Text named = profile.fit == ProfileFit::tooLarge || !profile.description
                         ? Text()
                         : u" (" + *profile.description + u")";
  const Text reason = ProfileFitReason(profile.fit);
  // Callers bring only profiles that were not applied, so with the option on the profile must have
  // failed; the reason is added when one is known.
  if (options.applyColourProfile) {
    return u"its colour profile" + named + u" cannot be used" + (reason.empty() ? Text() : u": " + reason) +
           u"; the colours are as stored";
  }
  if (wording == Wording::window) {
    // A known reason goes before the advice, so that the user is not sent to a setting that would
    // change nothing.
    if (!reason.empty()) return u"has a colour profile" + named + u" that cannot be applied: " + reason;
    return u"has a colour profile" + named + u"; tick \u201cColour profile to sRGB\u201d to apply it";
  }
  if (!reason.empty()) return u"has a colour profile" + named + u" that --icc cannot use: " + reason;
  return u"has a colour profile" + named + u"; --icc converts it";
}

// Not for a ramp: whatever is not transparent is worded as one colour, the first one sampled.
Text LineContentText(const ExportOptions& options, const LineRead& line) {
  const std::array<int, 3>& colour = line.firstColour;
  // Turns a channel of 0 to 255 into a fraction with three decimals, so 64 reads 0.251.
  const auto channel = [](int value) { return Fixed{static_cast<double>(value) / 255.0, 3}; };
  Words text;
  text << SampledLineText(options, line.index);
  if (line.content == LineContent::transparent) return text << u" is fully transparent";
  return text << u" is one colour (" << channel(colour[0]) << u", " << channel(colour[1]) << u", "
              << channel(colour[2]) << u")";
}

namespace {

Text DeltaEName(Letters letters) { return letters == Letters::unicode ? u"\u0394E2000" : u"dE2000"; }

// What the fit's bound measures: the colour difference under --delta-e, then
// the deviation where a tolerance bounds a channel too.
Text Measured(const ExportOptions& options, const ColourMapSummary& map, Letters letters) {
  // Builds one measure or two: --delta-e alone, without alpha, gives "largest dE2000 0.84"; a
  // tolerance beside it adds ", largest deviation 0.61/255".
  Words text;
  if (map.largestDeltaE) text << u"largest " << DeltaEName(letters) << u" " << Fixed{*map.largestDeltaE, 2};
  // The colour difference does not cover alpha, so the deviation is reported beside it when alpha
  // is written or a tolerance was given. With no colour difference it is the only measure there
  // is.
  const bool deviationBounded = !map.largestDeltaE || options.fit.tolerance || options.alpha != AlphaOutput::none;
  if (!deviationBounded) return text;
  if (map.largestDeltaE) text << u", ";
  return text << u"largest deviation " << Fixed{map.largestDeviation, 2} << u"/255";
}

}  // namespace

// FormatFitMessages cuts `picture` and the two characters ": " off the front of this text to put a
// program's limit there, so a change to this beginning needs a change there too.
Text FitMessage(const Text& picture, const ExportOptions& options, const ColourMapSummary& map, Letters letters) {
  Words text;
  text << picture << u": " << map.entries << u" of " << map.sampled << u" entries, " << Measured(options, map, letters);
  // A tolerance finer than three decimals can write (0.1275/255 from a
  // value at most) is kept as closely as they allow.
  const bool belowDecimals = !options.fit.deltaE && options.fit.tolerance && map.toleranceMet &&
                             options.channelDecimals <= kPlainChannelDecimals &&
                             map.largestDeviation > *options.fit.tolerance + 0.01;
  // The margin of 0.01 keeps a tiny excess from bringing the remark: with a tolerance of 0.1, a
  // deviation of 0.105 adds nothing and 0.12 does. As toleranceMet is required, this remark and
  // the shortfall warning do not meet on one map.
  if (belowDecimals)
    text << u", the closest " << kPlainChannelDecimals << u" decimals reach; --decimals 4 would reach "
         << Fixed{*options.fit.tolerance} << u"/255";
  return text << (map.proven ? u"" : u", not proven fewest");
}

// Names the count given with --entries, or else the map's own. FormatFitMessages relies on this
// when it lowers the entries in its copy of the options.
Text FitShortfallWarning(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
                      Letters letters) {
  Words text;
  text << u"warning: " << picture << u": " << options.fit.entries.value_or(map.entries) << u" entries cannot stay within ";
  // With no colour difference asked for, a missing tolerance reads as 0; in the other branch it
  // reads as 1, so the two defaults differ on purpose.
  if (!options.fit.deltaE) {
    return text << Fixed{options.fit.tolerance.value_or(0.0)} << u"/255; the largest deviation reached is "
                << Fixed{map.largestDeviation, 2} << u"/255";
  }
  text << DeltaEName(letters) << u" " << Fixed{*options.fit.deltaE};
  // Alpha is held within 1/255 when no tolerance is given.
  if (options.fit.tolerance || options.alpha != AlphaOutput::none)
    text << u" and " << Fixed{options.fit.tolerance.value_or(1.0)} << u"/255";
  return text << u"; reached: " << Measured(options, map, letters);
}

// Call it only for a line that is not a ramp, as LineContentText would describe a ramp as one
// colour.
Text LineWithoutRampMessage(const Text& picture, const ExportOptions& options, const LineRead& line) {
  return picture + u": " + LineContentText(options, line) + u"; --row, --column or --line picks another";
}

namespace {

// "sky.png has no row 9 (41 x 9)".
Text LacksText(const Text& picture, const Text& missing, std::int64_t width, std::int64_t height) {
  return Words() << picture << u" has no " << missing << u" (" << width << u" x " << height << u")";
}

}  // namespace

// Needs only the sample and the picture's size, so an end can be reported without any result of a
// reading.
Text MissingEndMessage(const Text& picture, const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  return LacksText(picture, MissingEndText(sample, width, height), width, height);
}

// A straight line has no single index to name, so its missing end is given instead. For rows and
// columns the size shows why the number fails: rows count from 0, so a picture 9 high has no row
// 9.
Text MissingLineMessage(const Text& picture, const ExportOptions& options, const PictureRead& read) {
  const PictureSize& size = read.size;
  if (options.sample.line == SampleLine::straight) return MissingEndMessage(picture, options.sample, size.width, size.height);
  return LacksText(picture, SampledLineText(options, read.line.index), size.width, size.height);
}

Text BandCutMessage(const Text& picture, const ExportOptions& options, const LineRead& line) {
  return picture + u": " + BandCutText(options, line);
}

Text ColourProfileMessage(const Text& picture, const ExportOptions& options, const ProfileRead& profile) {
  return picture + u": " + ColourProfileText(options, profile);
}

// Collects an export's messages in a fixed order: remarks on the picture, the fit of POV-Ray's
// map, the fits for other programs, files that failed, and last what may go wrong in POV-Ray. The
// helpers called through `add` decide for themselves whether they have something to say, so an
// export with nothing to remark on gives an empty list.
std::vector<Text> ExportMessages(const ExportResult& result, const Text& picture, const ExportOptions& options,
                               Letters letters) {
  if (result.state == ExportState::lineOutside) return {MissingLineMessage(picture, options, result.read)};
  // Like the state above, this one answers alone. The message names the earlier picture, since its
  // export is the one that took the file name.
  if (result.state == ExportState::writtenEarlier) {
    return {result.names.FileNameOf(result.earlier.kind) + u" was already written for " + result.earlier.picture +
            u" in this run"};
  }
  const PictureRead& read = result.read;
  const FilesWritten& files = result.files;
  const ColourMapSummary& colourMap = result.maps.colourMap;
  std::vector<Text> messages;
  // ColourProfileText counts on both halves of this test: there is a profile, and it was not
  // applied.
  if (read.profile.description && !read.profile.applied)
    messages.push_back(ColourProfileMessage(picture, options, read.profile));
  // Compares the band with the smallest count, so a single cut sample is enough for the message.
  if (read.line.fewestAveraged < options.sample.band) messages.push_back(BandCutMessage(picture, options, read.line));
  if (read.line.content != LineContent::ramp) messages.push_back(LineWithoutRampMessage(picture, options, read.line));
  // A map that was not fitted has no bounds to report, and one that did not reach its file is left
  // to ProblemMessages.
  if (colourMap.fitted && files.Written(OutputKind::colourMap)) {
    messages.push_back(FitMessage(picture, options, colourMap, letters));
    if (!colourMap.toleranceMet) messages.push_back(FitShortfallWarning(picture, options, colourMap, letters));
  }
  // Takes the vector by value, so a call's result belongs to the lambda and its texts can be moved
  // on. The calls below set the order of the messages.
  const auto add = [&](std::vector<Text> more) {
    for (Text& message : more) messages.push_back(std::move(message));
  };
  add(FormatFitMessages(files, result.maps, picture, options, letters));
  add(ProblemMessages(result.state, read.problem, files, result.names));
  add(PovRayWarnings(files, colourMap, result.include, result.names));
  add(IdentifierWarnings(files, result.names, options));
  return messages;
}

// Reports on files that do not belong to pov, were written, and whose map was fitted. Files come
// in the order of kOutputFiles, and one that serves several formats can give a message for each.
std::vector<Text> FormatFitMessages(const FilesWritten& files, const MapsFitted& maps, const Text& picture,
                                    const ExportOptions& options, Letters letters) {
  std::vector<Text> messages;
  // Each file as the picture was named: beside it, or in the output folder.
  const ExportNames given = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  // Tells a limit set by the user from one set by a program: without any fit option, a fitted map
  // whose program has a limit is put down to that limit.
  const bool fitAsked = options.fit.tolerance || options.fit.entries || options.fit.deltaE;
  for (const OutputFile& output : kOutputFiles) {
    // POV-Ray's map has its line above, named by the picture, as ever.
    if (output.formats.Has(OutputFormat::pov) || !files.Written(output.kind)) continue;
    for (const FormatSpec& spec : kFormats) {
      if (!output.formats.Has(spec.format)) continue;
      const ColourMapSummary& map = maps.Of(spec.format);
      if (!map.fitted) continue;
      const Text& path = given.PathOf(output.kind);
      // If the program's own limit is to be named, the start of this message is cut off and
      // written again with the limit behind it. For the path "a.py" the rest begins at index 6,
      // after four characters, the colon and the space.
      Text message = FitMessage(path, options, map, letters);
      // A program's own limit, where it is what shortened the map.
      if (spec.mostEntries && (!fitAsked || map.entries == *spec.mostEntries))
        message = path + u": " + spec.program + u" takes at most " + FormatInteger(*spec.mostEntries) + u" elements; " +
               message.substr(path.size() + 2);
      messages.push_back(std::move(message));
      if (!map.toleranceMet) {
        // The shortfall names the count the program's limit allowed.
        ExportOptions held = options;
        // The copy is changed only where the program's limit is the lower one. With a limit of 32,
        // --entries 100 becomes 32 and --entries 20 stays; without the option nothing is set, and
        // the warning falls back on the map's own count.
        if (spec.mostEntries && held.fit.entries.value_or(*spec.mostEntries) > *spec.mostEntries)
          held.fit.entries = spec.mostEntries;
        messages.push_back(FitShortfallWarning(path, held, map, letters));
      }
    }
  }
  return messages;
}

// Lists the chosen files by reportRank, which need not be the order of kOutputFiles that the
// messages follow. The pointers refer to that table's own rows, so sorting leaves the table as it
// is.
std::vector<Text> ReportEntries(ExportState state, const FilesWritten& files, const ExportNames& names) {
  std::vector<const OutputFile*> ranked;
  for (const OutputFile& output : kOutputFiles)
    if (files.Chosen(output.kind)) ranked.push_back(&output);
  // std::sort promises no order among equal ranks, so files that can be chosen together need
  // different ranks for a steady report.
  std::sort(ranked.begin(), ranked.end(),
            [](const OutputFile* a, const OutputFile* b) { return a->reportRank < b->reportRank; });
  std::vector<Text> entries;
  for (const OutputFile* output : ranked)
    entries.push_back(output->reportLabel + names.FileNameOf(output->kind) + ReportStatus(state, files, output->kind));
  // The picture's entry comes after the files, which in this state are all "not written".
  if (state == ExportState::pictureUnread) entries.push_back(u"picture   :  " + names.fileName + u" could not be read ");
  return entries;
}

// Puts a lone carriage return after each entry, the last one included, with no line feed. Without
// entries the text is empty.
Text ReportText(ExportState state, const FilesWritten& files, const ExportNames& names) {
  Text text;
  for (const Text& entry : ReportEntries(state, files, names)) text += entry + u"\r";
  return text;
}

}  // namespace huestrip
