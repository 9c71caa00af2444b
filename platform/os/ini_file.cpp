#include "platform/os/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/text/text.h"

namespace vantiso {
namespace {

std::string_view TrimBlanks(std::string_view AText) {
  size_t begin = 0, end = AText.size();
  while (begin < end && (AText[begin] == ' ' || AText[begin] == '\t')) ++begin;
  while (end > begin && (AText[end - 1] == ' ' || AText[end - 1] == '\t' ||
                         AText[end - 1] == '\r' || AText[end - 1] == '\n'))
    --end;
  return AText.substr(begin, end - begin);
}

std::string KeyOf(std::string_view ASection, std::string_view AKey) {
  std::string key = AsciiLower(TrimBlanks(ASection));
  key += '\n';
  key += AsciiLower(TrimBlanks(AKey));
  return key;
}

}  // namespace

TIniFile::TIniFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  if (!in) return;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (IsValidUtf8(text)) {
    Parse(text);
  } else {
    // Files written by older Windows tools are in the ANSI code page.
    Parse(Win1252ToUtf8(text));
  }
}

TIniFile TIniFile::FromText(std::string_view AText) {
  TIniFile ini;
  ini.Parse(AText);
  return ini;
}

void TIniFile::Parse(std::string_view AText) {
  std::string section;
  bool inSection = false;
  // A section that appears a second time is ignored, as the profile API only ever finds the first.
  std::map<std::string, bool, std::less<>> seenSections;
  bool skipping = false;
  while (!AText.empty()) {
    size_t eol = AText.find('\n');
    std::string_view line = TrimBlanks(AText.substr(0, eol));
    AText = eol == std::string_view::npos ? std::string_view() : AText.substr(eol + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string_view name =
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      section = AsciiLower(TrimBlanks(name));
      inSection = true;
      skipping = seenSections.count(section) > 0;
      seenSections[section] = true;
      continue;
    }
    if (!inSection || skipping) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string key = section;
    key += '\n';
    key += AsciiLower(TrimBlanks(line.substr(0, eq)));
    FValues.try_emplace(std::move(key), value);  // the first occurrence wins
  }
}

std::optional<std::string> TIniFile::Read(std::string_view ASection, std::string_view AKey) const {
  auto it = FValues.find(KeyOf(ASection, AKey));
  if (it == FValues.end()) return std::nullopt;
  return it->second;
}

std::string TIniFile::ReadString(std::string_view ASection, std::string_view AKey,
                                 std::string_view ADefault) const {
  auto value = Read(ASection, AKey);
  return value ? *value : std::string(ADefault);
}

int32_t TIniFile::ReadInteger(std::string_view ASection, std::string_view AKey,
                              int32_t ADefault) const {
  auto value = Read(ASection, AKey);
  if (!value || value->empty()) return ADefault;
  std::string_view text = *value;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return ADefault;
  uint64_t result = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return ADefault;
    }
    result = result * base + digit;
    if (result > std::numeric_limits<uint32_t>::max()) return ADefault;
  }
  if (base == 10) {
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (result > limit) return ADefault;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(result))
                    : static_cast<int32_t>(result);
  }
  // Hexadecimal spells the 32 bits of the value, so $FFFFFFFF is -1.
  int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(result));
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
}

}  // namespace vantiso
