// The lines that say what went wrong in an export and what POV-Ray 3.7 will
// refuse of what it wrote, worded once for huestrip-cli and the desktop
// report alike.

#include "app/outcome_lines.h"

#include "text/number_text.h"

namespace huestrip {
namespace {

// POV-Ray 3.7 refuses a colour map with more entries than this; 3.8 lifted
// the limit.
constexpr std::int64_t kLargestBlendMap = 256;

}  // namespace

// readFailed and none share the general sentence after the switch, so a caller gets words even
// when the cause is unknown.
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

// Only fileUnreadable looks at `problem.file`; the other cases are settled by `problem.load`. The
// text holds neither the picture's name nor a colon, since ProblemLines puts both before it.
Text LoadProblemText(PictureProblem problem) {
  switch (problem.load) {
    case LoadProblem::fileUnreadable: return ReadProblemText(problem.file);
    case LoadProblem::notAPicture: return u"not a PNG, BMP, JPEG or icon file";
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
    // A picture reported as unread without a cause still gets a sentence, so the line does not
    // stop after its colon.
    case LoadProblem::none: break;
  }
  return u"the picture could not be read";
}

// Here each reason brings its own ": ", because it is joined straight to "could not be written".
// failed and none give an empty text, and the line then ends as a whole sentence.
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
    case WriteProblem::keptWithTheOthers: return u": kept back, since another of the three files could not be written";
    case WriteProblem::failed:
    case WriteProblem::none: return u"";
  }
  return u"";
}

// Works in two stages. A state that ended the export before its files gives one line on the
// picture, or none; otherwise each output that was not written gets a line, in the order of
// kOutputFiles. When nothing failed the list is empty. Pass `picture` as it is: this function
// applies `shown` to it and to the output paths.
std::vector<Text> ProblemLines(const ExportResult& result, const Text& picture, NameShown shown) {
  std::vector<Text> lines;
  switch (result.state) {
    case ExportState::pictureUnread:
      lines.push_back(shown(picture) + u": " + LoadProblemText(result.loadProblem));
      return lines;  // nothing else was tried
    // Running out of memory is worded as a picture too large, whatever `loadProblem` holds.
    case ExportState::outOfMemory:
      lines.push_back(shown(picture) + u": " + LoadProblemText(LoadProblem::tooLarge));
      return lines;  // no file was tried
    // ExportMessageLines words a line outside the picture before it would call this function;
    // another caller gets an empty list for that state and has to word it itself.
    case ExportState::lineOutside:
    case ExportState::notTried: return lines;
    // These two go on to the files, where ProblemOf gives the reason for each one.
    case ExportState::outputIsPicture:
    case ExportState::written: break;
  }
  for (const OutputFile& output : kOutputFiles) {
    // Asks whether the file was written, not whether it has a problem, so a failure of unknown
    // cause still gets its line, only without a reason.
    if (result.Written(output.kind)) continue;
    lines.push_back(shown(result.names.PathOf(output.kind)) + u": could not be written" +
                    WriteProblemText(result.ProblemOf(output.kind)));
  }
  return lines;
}

// What keeps POV-Ray 3.7 from an include path, as the warning words it.
Text IncludeTroubleText(IncludeTrouble trouble, const Text& path) {
  // Each text is a phrase without a subject, which PovRayWarningLines sets after "the colour map's
  // path" or its name. `path` serves only for its length, so it must be the text the subject
  // speaks of.
  switch (trouble) {
    case IncludeTrouble::beyondAscii: return u"holds characters beyond ASCII";
    case IncludeTrouble::quote: return u"holds a quotation mark";
    case IncludeTrouble::tooLong:
      // Counts the units of Text, one for each ASCII character: 300 of them read "has 300 bytes,
      // more than the 255 it reads".
      return u"has " + FormatInteger(static_cast<std::int64_t>(path.size())) + u" bytes, more than the 255 it reads";
    case IncludeTrouble::none: break;
  }
  return Text();
}

// Gives at most two warnings, one on the number of entries and one on the include. They do not
// depend on each other, so the first does not return. Each asks first whether its file was
// written, so nothing is said of a file the export did not make.
std::vector<Text> PovRayWarningLines(const ExportResult& result, NameShown shown) {
  std::vector<Text> lines;
  const ExportNames& names = result.names;
  // 256 entries pass without a warning; 257 bring it.
  if (result.Written(OutputKind::colourMap) && result.colourMap.entries > kLargestBlendMap) {
    lines.push_back(u"warning: " + shown(names.PathOf(OutputKind::colourMap)) + u": " + FormatInteger(result.colourMap.entries) +
                        u" colour-map entries; POV-Ray 3.7 allows at most 256 and stops with"
                        u" \"Blend_Map too long\" (3.8 and later accept it)");
  }
  if (!result.Written(OutputKind::scene) || result.includeTrouble == IncludeTrouble::none) return lines;
  const Text warning = u"warning: " + shown(names.PathOf(OutputKind::scene)) + u": ";
  const Text bareName = ColourMapFileName(names);
  // The bare name is the way out when the whole path cannot be opened. If it has a trouble too,
  // the advice changes from rendering in the folder to renaming the picture, so this must be
  // settled before the last warning, which relies on the bare name.
  if (result.bareNameTrouble != IncludeTrouble::none) {
    lines.push_back(warning + u"the colour map's name " + shown(bareName) + u" " +
                        IncludeTroubleText(result.bareNameTrouble, bareName) +
                        u", so POV-Ray 3.7 opens it in no form; give the picture a name of ASCII letters and digits");
    return lines;
  }
  // Here the whole path has the trouble and the bare name has none. A bare name says nothing of
  // its folder, hence the advice to render there.
  lines.push_back(warning + u"the colour map's path " + IncludeTroubleText(result.includeTrouble, names.PathOf(OutputKind::colourMap)) +
                      u", which POV-Ray 3.7 cannot open, so the scene includes " + shown(bareName) +
                  u" by its bare name: render it in its folder");
  return lines;
}

Text SampledLineText(const ExportOptions& options, const ExportResult& result) {
  const SampleChoice& sample = options.sample;
  if (sample.line == SampleLine::straight) {
    return u"line " + FormatInteger(sample.ends[0]) + u"," + FormatInteger(sample.ends[1]) + u"," +
           FormatInteger(sample.ends[2]) + u"," + FormatInteger(sample.ends[3]);
  }
  const Text line = sample.line == SampleLine::column ? u"column " : u"row ";
  return line + FormatInteger(result.lineIndex);
}

// Names the first end if it lies outside, otherwise the second without testing it, so call this
// only when an end is known to be outside. In a picture of 41 x 9 with ends 0,0,41,3 the first end
// passes, and the text is "pixel 41,3". Only the upper bounds are tested: the ends must not be
// negative.
Text MissingEndText(const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  const bool firstInside = sample.ends[0] < width && sample.ends[1] < height;
  // Where that end's x stands in the flat array x0, y0, x1, y1; its y is one further on.
  const std::size_t end = firstInside ? 2 : 0;
  return u"pixel " + FormatInteger(sample.ends[end]) + u"," + FormatInteger(sample.ends[end + 1]);
}

// Equal counts give one number, as in "--band 5: 3 lines averaged"; different ones give a range,
// as in "2 to 5 lines averaged".
Text BandCutText(const ExportOptions& options, const ExportResult& result) {
  const Text averaged = result.fewestAveraged == result.mostAveraged
                            ? FormatInteger(result.fewestAveraged)
                            : FormatInteger(result.fewestAveraged) + u" to " + FormatInteger(result.mostAveraged);
  return u"the picture's edge cuts --band " + FormatInteger(options.sample.band) + u": " + averaged + u" lines averaged";
}

// Meant for a profile that was not applied. With the option on, that means it could not be used;
// with it off, --icc can be suggested. Without any profile the brackets would stand empty, so
// callers test for one first.
Text ColourProfileText(const ExportOptions& options, const ExportResult& result) {
  // value_or returns a temporary, and binding it to this reference keeps it alive to the end of
  // the function.
  const Text& name = result.colourProfile.value_or(Text());
  if (options.applyColourProfile) return u"its colour profile (" + name + u") cannot be used; the colours are as stored";
  return u"has a colour profile (" + name + u"); --icc converts it";
}

// Not for a ramp, since whatever is not transparent is worded as one colour. The channels run from
// 0 to 255 and are shown as fractions: 128 / 255 gives 0.502.
Text LineContentText(const ExportOptions& options, const ExportResult& result) {
  const std::array<int, 3>& colour = result.firstColour;
  const auto channel = [](int value) { return FormatFixed(static_cast<double>(value) / 255.0, 3); };
  const Text content = result.lineContent == LineContent::transparent
                           ? Text(u"is fully transparent")
                           : u"is one colour (" + channel(colour[0]) + u", " + channel(colour[1]) + u", " +
                                 channel(colour[2]) + u")";
  return SampledLineText(options, result) + u" " + content;
}

namespace {

// Only Letters::unicode gets the Greek capital delta; otherwise the name stays within ASCII.
Text DeltaEName(Letters letters) { return letters == Letters::unicode ? u"\u0394E2000" : u"dE2000"; }

// What the fit's bound measures: the colour difference under --delta-e, then
// the deviation where a tolerance bounds a channel too.
Text Measured(const ExportOptions& options, const ColourMapSummary& map, Letters letters, const Text& largest) {
  // `largest` goes before each measure, so both together read "largest dE2000 0.84, largest
  // deviation 0.61/255".
  Text text;
  if (map.largestDeltaE) text = largest + DeltaEName(letters) + u" " + FormatFixed(*map.largestDeltaE, 2);
  // Without a colour difference the deviation is the only measure and is shown in any case. Beside
  // one it is shown only if something bounds it: a tolerance, or alpha, which the colour
  // difference does not cover.
  const bool deviationBounded = !map.largestDeltaE || options.fit.tolerance || options.alpha != AlphaOutput::none;
  if (!deviationBounded) return text;
  if (!text.empty()) text += u", ";
  return text + largest + u"deviation " + FormatFixed(map.largestDeviation, 2) + u"/255";
}

}  // namespace

// `picture` is printed as it comes, so the caller applies `shown` first.
Text FitLine(const Text& picture, const ExportOptions& options, const ColourMapSummary& map, Letters letters) {
  return picture + u": " + FormatInteger(map.entries) + u" of " + FormatInteger(map.sampled) +
         u" entries, " + Measured(options, map, letters, u"largest ") +
         (map.proven ? u"" : u", not proven fewest");
}

// Sets the bounds asked for against those reached. The count is the one given with --entries, or
// else the map's own.
Text FitShortfallLine(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
                      Letters letters) {
  const Text start = u"warning: " + picture + u": " + FormatInteger(options.fit.entries.value_or(map.entries)) +
                     u" entries cannot stay within ";
  // A missing tolerance counts as 0 here but as 1 beside a colour difference below, so the two
  // defaults must not be merged.
  if (!options.fit.deltaE)
    return start + FormatFixed(options.fit.tolerance.value_or(0.0), kTrimmedDecimals) +
           u"/255; the largest deviation reached is " + FormatFixed(map.largestDeviation, 2) + u"/255";
  Text bounds = DeltaEName(letters) + u" " + FormatFixed(*options.fit.deltaE, kTrimmedDecimals);
  // Alpha is held within 1/255 when no tolerance is given.
  if (options.fit.tolerance || options.alpha != AlphaOutput::none)
    bounds += u" and " + FormatFixed(options.fit.tolerance.value_or(1.0), kTrimmedDecimals) + u"/255";
  // The condition above for naming a second bound goes with the one in Measured, so that the
  // bounds asked for and those reached are the same kinds; change both together.
  return start + bounds + u"; reached: " + Measured(options, map, letters, u"largest ");
}

Text LineWithoutRampLine(const Text& picture, const ExportOptions& options, const ExportResult& result) {
  return picture + u": " + LineContentText(options, result) + u"; --row, --column or --line picks another";
}

namespace {

// "sky.png has no row 9 (41 x 9)".
Text LacksText(const Text& picture, const Text& missing, std::int64_t width, std::int64_t height) {
  return picture + u" has no " + missing + u" (" + FormatInteger(width) + u" x " + FormatInteger(height) + u")";
}

}  // namespace

Text MissingEndLine(const Text& picture, const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  return LacksText(picture, MissingEndText(sample, width, height), width, height);
}

// A straight line is reported by the end that lies outside rather than by all its numbers, as one
// wrong end is enough to miss the picture.
Text MissingLineText(const Text& picture, const ExportOptions& options, const ExportResult& result) {
  if (options.sample.line == SampleLine::straight) return MissingEndLine(picture, options.sample, result.width, result.height);
  return LacksText(picture, SampledLineText(options, result), result.width, result.height);
}

Text BandCutLine(const Text& picture, const ExportOptions& options, const ExportResult& result) {
  return picture + u": " + BandCutText(options, result);
}

Text ColourProfileLine(const Text& picture, const ExportOptions& options, const ExportResult& result) {
  return picture + u": " + ColourProfileText(options, result);
}

// A sampled line outside the picture gives a single line and ends the list. Otherwise the order is
// fixed: remarks on the picture, the fit, files that failed, then warnings on POV-Ray. `picture`
// is the name used in the remarks and `path` the one for ProblemLines; neither has been through
// `shown` yet.
std::vector<Text> ExportMessageLines(const ExportResult& result, const Text& picture, const Text& path,
                                     const ExportOptions& options, NameShown shown, Letters letters) {
  if (result.state == ExportState::lineOutside) return {MissingLineText(shown(picture), options, result)};
  std::vector<Text> lines;
  if (result.colourProfile && !result.profileApplied) lines.push_back(ColourProfileLine(shown(picture), options, result));
  // The smallest count decides, so one sample cut by the edge is enough, even if the others
  // average the full band.
  if (result.fewestAveraged < options.sample.band) lines.push_back(BandCutLine(shown(picture), options, result));
  if (result.lineContent != LineContent::ramp) lines.push_back(LineWithoutRampLine(shown(picture), options, result));
  // The fit is told only of a map that reached its file. A shortfall follows as a second line and
  // does not replace the first.
  if (result.colourMap.fitted && result.Written(OutputKind::colourMap)) {
    lines.push_back(FitLine(shown(picture), options, result.colourMap, letters));
    if (!result.colourMap.toleranceMet) lines.push_back(FitShortfallLine(shown(picture), options, result.colourMap, letters));
  }
  // The loop keeps the returned vector alive until it ends, so its texts can be moved out instead
  // of copied.
  for (Text& line : ProblemLines(result, path, shown)) lines.push_back(std::move(line));
  for (Text& line : PovRayWarningLines(result, shown)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace huestrip
