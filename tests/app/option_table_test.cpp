// The option table, and every text that documents the options against it:
// the Windows README's copy of the help, README.md's section on
// huestrip-cli and the man pages. An option added to the table and left out
// of the README, or an option a text names that the table does not have,
// fails here; huestrip-cli(1) itself is made from --help by help2man.

#include "app/option_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/cli/cli_options.h"
#include "source_files.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

std::string HelpText() {
  std::string help;
  for (const Text& text : HelpTexts()) help += Utf8FromText(text) + "\n";
  return help;
}

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const OptionRow& row : OptionTable()) names.insert(Narrow(row.name));
  return names;
}

// The options a text names: "--" and a letter, as huestrip-cli spells
// them, after a man page's "\-" became "-".
std::set<std::string> NamedOptions(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> named;
  const std::regex option("--[A-Za-z][A-Za-z0-9-]*");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), option); at != std::sregex_iterator(); ++at)
    named.insert(at->str());
  return named;
}

// The text without its spans of code that run another program
// (`bench/fit_bench --worst`): what they name are that program's options.
std::string WithoutOtherPrograms(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find('`', at);
    const std::size_t close = open == std::string::npos ? open : text.find('`', open + 1);
    if (close == std::string::npos) return kept + text.substr(at);
    const std::string span = text.substr(open + 1, close - open - 1);
    const std::size_t first = span.find_first_not_of(" \n");
    const std::string word = first == std::string::npos ? "" : span.substr(first, span.find_first_of(" \n", first) - first);
    const bool other = !word.empty() && word.front() != '-' && word.size() < span.size() - first &&
                       !word.ends_with("huestrip-cli");
    kept += text.substr(at, open - at);
    if (!other) kept += text.substr(open, close + 1 - open);
    at = close + 1;
  }
}

// The text from the line `from` up to the next line that starts with
// `until`, without either.
std::string Section(const std::string& text, const std::string& from, const std::string& until) {
  const std::size_t start = text.find("\n" + from + "\n");
  EXPECT_NE(start, std::string::npos) << "no section " << from;
  if (start == std::string::npos) return std::string();
  const std::size_t body = start + from.size() + 2;
  const std::size_t end = text.find("\n" + until, body);
  return text.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

TEST(OptionTable, NamesAndKeysAreEachOnce) {
  std::set<std::u16string_view> names;
  std::set<std::string_view> keys;
  for (const OptionRow& row : OptionTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << Narrow(row.name);
    if (!row.shortName.empty()) {
      EXPECT_TRUE(names.insert(row.shortName).second) << Narrow(row.shortName);
    }
    if (!row.studioKey.empty()) {
      EXPECT_TRUE(keys.insert(row.studioKey).second) << row.studioKey;
    }
    EXPECT_EQ(&OptionRowOf(row.id), &row);
    EXPECT_EQ(OptionNamed(Text(row.name)), &row);
    // The help shows what a value looks like, or each word a choice takes.
    if (row.kind != ValueKind::none && row.kind != ValueKind::choice) {
      EXPECT_FALSE(row.placeholder.empty()) << Narrow(row.name);
    }
  }
  EXPECT_EQ(OptionNamed(u"-h"), &OptionRowOf(OptionId::help));
  EXPECT_EQ(OptionNamed(u"--hel"), nullptr);
  EXPECT_EQ(OptionNamed(u"-"), nullptr);
}

// The same parser reads a value under whatever name it was typed, the
// studio's labels as the command line's options.
TEST(OptionTable, EachKindReadsItsValueUnderTheNameItWasTypedAs) {
  const struct {
    OptionId option;
    Text value;
    OptionValue read;
    Text problem;
  } cases[] = {
      {OptionId::tolerance, u"2.5", 2.5, u""},
      {OptionId::tolerance, u"300", {}, u"Tolerance: 300 is above 255"},
      {OptionId::deltaE, u"0.0", {}, u"Tolerance: 0.0 is not above 0"},
      {OptionId::entries, u"1", {}, u"Tolerance: 1 is below 2"},
      {OptionId::decimals, u"6", std::int64_t{6}, u""},
      {OptionId::decimals, u"7", {}, u"Tolerance: 7 is above 6"},
      {OptionId::band, u"0", {}, u"Tolerance: 0 is below 1"},
      {OptionId::line, u"1,2,3,4", std::array<std::int64_t, 4>{1, 2, 3, 4}, u""},
      {OptionId::alpha, u"filter", Text(u"filter"), u""},
      {OptionId::alpha, u"none", {}, u"Tolerance: \"none\" is neither transmit nor filter"},
      {OptionId::format, u"svg,mpl", FormatSet::Of({OutputFormat::svg, OutputFormat::mpl}), u""},
      {OptionId::name, u"Sky", Text(u"Sky"), u""},
      {OptionId::outputDir, u"", {}, u"Tolerance: an empty name names no folder"},
      {OptionId::srgb, u"", std::monostate(), u""},
  };
  for (const auto& c : cases) {
    Text problem;
    const std::optional<OptionValue> read = ParseOptionValue(OptionRowOf(c.option), u"Tolerance", c.value, problem);
    EXPECT_EQ(problem, c.problem) << Utf8FromText(c.value);
    if (c.problem.empty()) {
      ASSERT_TRUE(read) << Utf8FromText(c.value);
      EXPECT_EQ(*read, c.read) << Utf8FromText(c.value);
    } else {
      EXPECT_FALSE(read) << Utf8FromText(c.value);
    }
  }
  // A choice of more words than two lists them all.
  Text problem;
  const std::u16string_view words[] = {u"none", u"transmit", u"filter"};
  EXPECT_FALSE(ParseWord(u"Alpha", u"opaque", words, problem));
  EXPECT_EQ(problem, u"Alpha: \"opaque\" is none of none, transmit or filter");
}

// The Windows README carries the help in a section of its own, which
// scripts/test-windows also compares with what huestrip-cli.exe prints.
TEST(OptionDocs, TheWindowsReadmeHoldsTheHelpAsTheProgramPrintsIt) {
  const std::string readme = SourceFile("packaging/README-windows.txt.in");
  const std::string title = "What huestrip-cli --help prints";
  const std::string rule(title.size(), '-');
  EXPECT_EQ(Section(readme, title + "\n" + rule, rule), HelpText())
      << "put what build/bin/huestrip-cli --help prints into packaging/README-windows.txt.in";
}

// README.md's section on huestrip-cli names every option, and the texts
// name no option that the table does not have.
TEST(OptionDocs, TheTextsNameEveryOptionAndNoOther) {
  const std::string readmeSection = WithoutOtherPrograms(Section(SourceFile("README.md"), "## huestrip-cli", "## "));
  const std::set<std::string> inReadme = NamedOptions(readmeSection);
  for (const std::string& name : TableNames())
    EXPECT_TRUE(inReadme.count(name)) << "README.md's section on huestrip-cli does not name " << name;

  const std::string windowsReadme = SourceFile("packaging/README-windows.txt.in");
  const std::string helpTitle = "What huestrip-cli --help prints";
  const std::size_t help = windowsReadme.find(helpTitle + "\n");
  ASSERT_NE(help, std::string::npos);
  const struct {
    const char* file;
    std::string text;
  } texts[] = {
      {"README.md", readmeSection},
      {"README-windows.txt.in, around its help", windowsReadme.substr(0, help)},
      {"data/huestrip-cli.h2m", SourceFile("data/huestrip-cli.h2m")},
      {"data/huestrip-studio.1", SourceFile("data/huestrip-studio.1")},
      {"data/huestrip.1", SourceFile("data/huestrip.1")},
  };
  for (const auto& text : texts)
    for (const std::string& name : NamedOptions(text.text))
      EXPECT_TRUE(TableNames().count(name)) << text.file << " names " << name << ", which is no option";
}

}  // namespace
}  // namespace huestrip
