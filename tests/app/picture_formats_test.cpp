// The loader's table of formats against every text and package file that
// lists them: the desktop entry, the installer, the READMEs, the help and
// the store's description. A format added to the table and forgotten in one
// of them fails here, and so does a format one of them names that the loader
// does not read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "image/picture_load.h"
#include "platform/cli/cli_options.h"
#include "source_files.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The text with every run of white space, line ends included, as one space,
// so that a list may wrap where the text's lines do.
std::string WithSingleBlanks(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const PictureFormat& format : PictureFormats()) names.insert(Narrow(format.name));
  return names;
}

std::set<std::string> TableExtensions() {
  std::set<std::string> extensions;
  for (const PictureFormat& format : PictureFormats())
    for (const std::u16string_view extension : format.extensions) extensions.insert(Narrow(extension));
  return extensions;
}

// The names of the list that follows `before` and ends at `after`: "PNG,
// JPEG and icon" gives PNG, JPEG and icon. Empty when `before` is not found.
std::set<std::string> ListedNames(const std::string& text, const std::string& before, const std::string& after) {
  const std::string collapsed = WithSingleBlanks(text);
  const std::size_t start = collapsed.find(before);
  if (start == std::string::npos) return {};
  const std::size_t from = start + before.size();
  const std::size_t end = collapsed.find(after, from);
  if (end == std::string::npos) return {};
  const std::string list = std::regex_replace(collapsed.substr(from, end - from), std::regex(",? (and|or) "), ", ");
  std::set<std::string> names;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(", ", at), list.size());
    names.insert(list.substr(at, comma - at));
    at = comma + 2;
  }
  return names;
}

TEST(PictureFormats, TheTableIsWhole) {
  std::set<std::string> extensions;
  std::set<std::uint32_t> tags;
  for (const PictureFormat& format : PictureFormats()) {
    EXPECT_FALSE(format.name.empty());
    EXPECT_TRUE(tags.insert(format.formatTag).second) << Narrow(format.name) << " shares its tag";
    EXPECT_FALSE(format.extensions.empty()) << Narrow(format.name);
    EXPECT_FALSE(format.mediaTypes.empty()) << Narrow(format.name);
    for (const std::u16string_view extension : format.extensions) {
      EXPECT_TRUE(std::regex_match(Narrow(extension), std::regex("[a-z0-9]+"))) << Narrow(extension);
      EXPECT_TRUE(extensions.insert(Narrow(extension)).second) << Narrow(extension) << " belongs to two formats";
    }
  }
}

TEST(PictureFormats, TheStudiosDesktopEntryOffersEveryMediaType) {
  std::set<std::string> table;
  for (const PictureFormat& format : PictureFormats())
    for (const std::u16string_view type : format.mediaTypes) table.insert(Narrow(type));
  std::smatch found;
  const std::string entry = SourceFile("data/huestrip-studio.desktop");
  ASSERT_TRUE(std::regex_search(entry, found, std::regex("\nMimeType=([^\n]*)\n")));
  std::set<std::string> offered;
  std::stringstream types(found[1].str());
  for (std::string type; std::getline(types, type, ';');)
    if (!type.empty()) offered.insert(type);
  EXPECT_EQ(offered, table);
}

TEST(PictureFormats, TheInstallerOffersEveryExtension) {
  const std::string script = SourceFile("packaging/huestrip.nsi");
  std::smatch body;
  ASSERT_TRUE(std::regex_search(script, body, std::regex("!macro FOR_EACH_PICTURE_TYPE MACRO\n([^]*?)!macroend")));
  std::set<std::string> offered;
  const std::string macros = body[1].str();
  const std::regex macro("!insertmacro \\$\\{MACRO\\} \\.([a-z0-9]+)");
  for (auto at = std::sregex_iterator(macros.begin(), macros.end(), macro); at != std::sregex_iterator(); ++at)
    offered.insert((*at)[1].str());
  EXPECT_EQ(offered, TableExtensions());
}

// The README's table of the formats read: a row "| NAME | `.a`, `.b` |" for
// each, every extension of its row in the loader's table.
TEST(PictureFormats, TheReadmeListsEveryFormatWithItsExtensions) {
  const std::string readme = SourceFile("README.md");
  for (const PictureFormat& format : PictureFormats()) {
    std::string row = "\n| " + Narrow(format.name) + " |";
    for (std::size_t at = 0; at < format.extensions.size(); ++at)
      row += (at == 0 ? " `." : ", `.") + Narrow(format.extensions[at]) + "`";
    EXPECT_NE(readme.find(row + " |"), std::string::npos) << "README.md has no row" << row << " |";
  }
}

// Sentences that name every format the programs read.
TEST(PictureFormats, EverySentenceThatListsTheFormatsNamesThemAll) {
  std::string help;
  for (const Text& text : HelpTexts()) help += Utf8FromText(text) + "\n";
  struct Listing {
    const char* file;
    std::string text;
    const char* before;
    const char* after;
  };
  const Listing listings[] = {
      {"huestrip-cli --help", help, "beside each PICTURE (", " file)"},
      {"README.md", SourceFile("README.md"), "\"Open with huestrip Studio\" for ", " files"},
      {"README.md", SourceFile("README.md"), "The open dialog lists every picture huestrip reads (", " files)"},
      {"README-windows.txt.in", SourceFile("packaging/README-windows.txt.in"), "It reads ", " files"},
      {"README-windows.txt.in", SourceFile("packaging/README-windows.txt.in"), "\"Open with huestrip Studio\" for ",
       " files"},
      {"the desktop program's metainfo", SourceFile("data/org.example.huestrip.metainfo.xml.in"), "Choose a ",
       " file in the open-file dialog"},
  };
  for (const Listing& listing : listings)
    EXPECT_EQ(ListedNames(listing.text, listing.before, listing.after), TableNames())
        << listing.file << ": the list after " << listing.before;
}

}  // namespace
}  // namespace huestrip
