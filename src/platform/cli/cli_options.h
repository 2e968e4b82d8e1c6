#pragma once

// huestrip-cli's command line: the options an export takes and the pictures
// it runs on, and the lines the options add to what the program prints.

#include <span>
#include <vector>

#include "app/export_options.h"
#include "app/export.h"
#include "app/outcome_messages.h"
#include "text/text.h"

namespace huestrip {

enum class CliAction {
  exportPictures,
  showHelp,
  showVersion,
  usageProblem,  // `problem` names it
};

struct CliCommand {
  CliAction action = CliAction::exportPictures;
  ExportOptions options;  // outputFolder still as given, not yet checked
  std::vector<Text> pictures;
  Text problem;
};

// huestrip-cli [OPTION]... [--] PICTURE..., the options those of the option
// table (app/option_table.h), each value as the next argument or after "=".
CliCommand ParseCliArguments(const std::vector<Text>& arguments);

// What --help prints, the first line starting "usage:".
std::span<const Text> HelpTexts();

// "huestrip-cli 0.1".
Text VersionText();

}  // namespace huestrip
