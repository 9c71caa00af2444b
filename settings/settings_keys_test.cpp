// The keys the settings reader knows (kSettingsKeys) are the keys the documentation lists: the
// README's settings table, the manual page's FILES section and the settings templates the packages
// install. A key added to the reader and to none of them, or a key they still name that the reader
// no longer reads, fails here. Reads the source tree (VANTISO_SOURCE_DIR).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "settings/settings.h"

namespace vantiso {
namespace {

using TKeys = std::set<std::pair<std::string, std::string>>;

TKeys KnownKeys() {
  TKeys keys;
  for (const TSettingsKey& key : kSettingsKeys) keys.emplace(key.Section, key.Key);
  return keys;
}

std::string SourceFile(const std::string& ARelative) {
  std::ifstream file(std::string(VANTISO_SOURCE_DIR) + "/" + ARelative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << ARelative;
  return text.str();
}

// The text from the line that begins with AStart to the next line that begins with ANext.
std::string TextBetween(const std::string& AText, const std::string& AStart,
                        const std::string& ANext) {
  const std::size_t begin = AText.find("\n" + AStart);
  if (begin == std::string::npos) return {};
  const std::size_t end = AText.find("\n" + ANext, begin + 1);
  return AText.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The README's settings table: "| `SECTION` | `KEY` | meaning | default |".
TEST(SettingsKeys, TheReadmeTableListsEveryKey) {
  const std::string table = TextBetween(SourceFile("README.md"), "## Settings", "## ");
  ASSERT_FALSE(table.empty());
  const std::regex row(R"(\n\| `([A-Z_]+)` \| `([A-Z_]+)` \|)");
  TKeys listed;
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
    listed.emplace((*it)[1], (*it)[2]);
  }
  EXPECT_EQ(listed, KnownKeys());
}

// A template's "KEY=" lines under their section headers, those left commented out included.
TKeys TemplateKeys(const std::string& AText) {
  const std::regex header(R"(^\[([A-Z_]+)\]\s*$)");
  const std::regex entry(R"(^;?([A-Z_]+)=)");
  TKeys keys;
  std::string section;
  std::istringstream lines(AText);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, header)) {
      section = match[1];
    } else if (std::regex_search(line, match, entry)) {
      keys.emplace(section, match[1]);
    }
  }
  return keys;
}

TEST(SettingsKeys, TheTemplatesListEveryKey) {
  for (const char* file : {"packaging/vantiso.ini", "packaging/windows/vantiso.ini"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(TemplateKeys(SourceFile(file)), KnownKeys());
  }
}

// The manual page names each key in bold in its FILES section, and no other name written like
// one.
TEST(SettingsKeys, TheManualPageListsEveryKey) {
  const std::string files =
      TextBetween(SourceFile("packaging/man/vantiso-server.1"), ".SH FILES", ".SH ");
  ASSERT_FALSE(files.empty());
  std::set<std::string> named;
  const std::regex bold(R"(\n\.BR? ([A-Z][A-Z_]+)\b)");
  for (std::sregex_iterator it(files.begin(), files.end(), bold), end; it != end; ++it) {
    named.insert((*it)[1]);
  }
  std::set<std::string> known;
  for (const TSettingsKey& key : kSettingsKeys) known.emplace(key.Key);
  EXPECT_EQ(named, known);
}

}  // namespace
}  // namespace vantiso
