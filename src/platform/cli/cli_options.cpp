/*
 * Turns the argument list into one CliCommand holding an action, the export options and the
 * picture names. ParseCliArguments looks each option up in the option table, has ParseOptionValue
 * read its value and passes the result to ApplyOption, which writes it into the command. Rules
 * between options wait until the loop is over, because options may come in any order. The first
 * problem ends the parse and comes back as a command whose action is usageProblem, so callers must
 * look at the action before the rest. HelpTexts sets the table's own help lines between two fixed
 * blocks.
 */
#include "platform/cli/cli_options.h"

#include <array>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

#include "app/option_table.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The lines around the options' own in the help.
const Text kHelpBefore[] = {
    u"Usage: huestrip-cli [OPTION]... [--] PICTURE...",
    u"  or:  huestrip-cli --help | --version",
    u"Writes BASE.inc, BASE_cm.inc and POV_BASE.pov beside each PICTURE (PNG, JPEG, BMP, TIFF, WebP",
    u"or icon file), from the colours of its pixel row 1, and prints the report of each export.",
    u"A picture that cannot be read leaves its files as they were.",
    u"",
    u"Options:",
};
// The numbers repeat CliExitCode in cli_run.h, so a change to either must be made in both.
const Text kHelpAfter[] = {
    u"A value may also follow its option after \"=\" (--row=0). Options apply to every picture.",
    u"",
    u"Exit status: 0 all done, 1 a picture could not be read, 2 a file or the report could not be written,",
    u"64 usage.",
};

// A lone "-" counts as a picture name, and so does an empty argument, for which the size test also
// keeps front() from being called.
bool IsOption(const Text& argument) { return argument.size() > 1 && argument.front() == u'-'; }

// What an option read as its row takes sets in the command.
void ApplyOption(OptionId option, OptionValue value, CliCommand& command) {
  // Each std::get must name the type that ParseOptionValue yields for that option; a mismatch
  // throws std::bad_variant_access.
  ExportOptions& options = command.options;
  switch (option) {
    case OptionId::srgb: options.colourSpace = ColourSpace::srgb; break;
    case OptionId::alpha: options.alpha = AlphaOfWord(std::get<Text>(value)); break;
    // Both store into the same index, and the later one would win, so ParseCliArguments refuses
    // the pair after its loop.
    case OptionId::row:
    case OptionId::column:
      options.sample.line = option == OptionId::row ? SampleLine::row : SampleLine::column;
      options.sample.index = std::get<std::int64_t>(value);
      break;
    case OptionId::line:
      options.sample.line = SampleLine::straight;
      options.sample.ends = std::get<std::array<std::int64_t, 4>>(value);
      break;
    case OptionId::band: options.sample.band = std::get<std::int64_t>(value); break;
    case OptionId::decimals: options.channelDecimals = static_cast<int>(std::get<std::int64_t>(value)); break;
    case OptionId::icc: options.applyColourProfile = true; break;
    case OptionId::outputDir: options.outputFolder = std::get<Text>(std::move(value)); break;
    case OptionId::tolerance: options.fit.tolerance = std::get<double>(value); break;
    case OptionId::entries: options.fit.entries = std::get<std::int64_t>(value); break;
    case OptionId::deltaE: options.fit.deltaE = std::get<double>(value); break;
    case OptionId::name: options.name = std::get<Text>(std::move(value)); break;
    case OptionId::format: options.formats = std::get<FormatSet>(value); break;
    case OptionId::linearLight: options.linearLight = true; break;
    case OptionId::help: command.action = CliAction::showHelp; break;
    case OptionId::version: command.action = CliAction::showVersion; break;
  }
}

CliCommand UsageProblem(Text problem) {
  CliCommand command;
  command.action = CliAction::usageProblem;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

CliCommand ParseCliArguments(const std::vector<Text>& arguments) {
  CliCommand command;
  // Indexed by OptionId, so the ids must run from 0 to kOptionCount - 1.
  std::array<bool, kOptionCount> given{};
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const Text& argument = arguments[at];
    if (optionsEnded || !IsOption(argument)) {
      command.pictures.push_back(argument);
      continue;
    }
    if (argument == u"--") {
      optionsEnded = true;
      continue;
    }
    // Splits at the first "=" only: "--name=a=b" gives the name "--name" and the value "a=b".
    // Without "=", find gives npos and substr takes the whole argument.
    const std::size_t equals = argument.find(u'=');
    const Text name = argument.substr(0, equals);
    const OptionRow* row = OptionNamed(name);
    if (row == nullptr) return UsageProblem(u"unknown option " + name);
    const bool takesValue = row->kind != ValueKind::none;
    if (!takesValue && equals != Text::npos) return UsageProblem(name + u" takes no value");
    Text value;
    if (equals != Text::npos) {
      value = argument.substr(equals + 1);
    } else if (takesValue) {
      if (at + 1 == arguments.size()) return UsageProblem(name + u" needs a value");
      // The next argument is the value whatever it looks like, even "--" or another option's name;
      // moving `at` on keeps the loop from reading it again.
      value = arguments[++at];
    }
    bool& seen = given[static_cast<std::size_t>(row->id)];
    if (seen) return UsageProblem(name + u" is given twice");
    seen = true;
    Text problem;
    std::optional<OptionValue> read = ParseOptionValue(*row, name, value, problem);
    if (!read) return UsageProblem(problem);
    ApplyOption(row->id, std::move(*read), command);
    // Help or version wins at once: later arguments are not looked at and the checks between
    // options are skipped, but a problem earlier on the line has already been returned.
    if (command.action != CliAction::exportPictures) return command;
  }
  const auto isGiven = [&](OptionId option) { return given[static_cast<std::size_t>(option)]; };
  // Tests the final formats and colour space, so "--linear-light" may stand before the options it
  // needs.
  if (isGiven(OptionId::linearLight) &&
      (!command.options.formats.Has(OutputFormat::pov38) || command.options.colourSpace != ColourSpace::srgb))
    return UsageProblem(u"--linear-light needs --format pov38 and --srgb");
  if (isGiven(OptionId::row) && isGiven(OptionId::column))
    return UsageProblem(u"--row and --column cannot be given together");
  for (const OptionId other : {OptionId::row, OptionId::column})
    if (isGiven(OptionId::line) && isGiven(other))
      return UsageProblem(u"--line and " + Text(OptionRowOf(other).name) + u" cannot be given together");
  return command;
}

std::span<const Text> HelpTexts() {
  // Built on the first call and not changed afterwards, so the returned span stays valid between
  // calls.
  static const std::vector<Text> texts = [] {
    std::vector<Text> help(std::begin(kHelpBefore), std::end(kHelpBefore));
    for (Text& text : OptionHelpTexts()) help.push_back(std::move(text));
    help.insert(help.end(), std::begin(kHelpAfter), std::end(kHelpAfter));
    return help;
  }();
  return texts;
}

// HUESTRIP_VERSION comes from the project's version in CMake.
Text VersionText() { return u"huestrip-cli " + TextFromUtf8(HUESTRIP_VERSION); }

}  // namespace huestrip
