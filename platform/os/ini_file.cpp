#include "platform/os/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/text/text.h"

namespace vantiso {
namespace {

// Blanks and tabs at the start; blanks, tabs and line breaks at the end. Narrower than
// TrimControls on purpose: other control characters stay part of a name or a value.
std::string_view TrimBlanks(std::string_view AText) {
  std::size_t begin = 0, end = AText.size();
  while (begin < end && (AText[begin] == ' ' || AText[begin] == '\t')) ++begin;
  while (end > begin && (AText[end - 1] == ' ' || AText[end - 1] == '\t' ||
                         AText[end - 1] == '\r' || AText[end - 1] == '\n'))
    --end;
  return AText.substr(begin, end - begin);
}

// Section and key names compare in this form.
std::string NameKey(std::string_view AName) { return AsciiLower(TrimBlanks(AName)); }

// The lines of AText, each with its break (the last one may have none).
std::vector<std::string_view> SplitKeepingBreaks(std::string_view AText) {
  std::vector<std::string_view> lines;
  while (!AText.empty()) {
    std::size_t eol = AText.find('\n');
    std::size_t length = eol == std::string_view::npos ? AText.size() : eol + 1;
    lines.push_back(AText.substr(0, length));
    AText.remove_prefix(length);
  }
  return lines;
}

// What one line is; the reader and the writer both start from here.
struct TIniLine {
  enum class TKind {
    Blank,    // nothing but blanks, or a comment
    Section,  // "[name]"; a missing "]" ends the name at the line's end
    Entry,    // "name=value"
    Other,    // any other text (no "=")
  };
  TKind Kind;
  std::string Name;          // Section, Entry: as NameKey gives it
  std::string_view Value;    // Entry: what follows the first "=", trimmed at its end only
  std::string_view Written;  // Section, Entry: the name trimmed, in its own letter case
};

TIniLine ClassifyLine(std::string_view ALine) {
  using TKind = TIniLine::TKind;
  std::string_view line = TrimBlanks(ALine);
  if (line.empty() || line[0] == ';') return {TKind::Blank, {}, {}, {}};
  if (line[0] == '[') {
    std::size_t close = line.find(']');
    const std::string_view name =
        line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    return {TKind::Section, NameKey(name), {}, TrimBlanks(name)};
  }
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {TKind::Other, {}, {}, {}};
  const std::string_view name = line.substr(0, eq);
  return {TKind::Entry, NameKey(name), line.substr(eq + 1), TrimBlanks(name)};
}

std::string KeyOf(std::string_view ASection, std::string_view AKey) {
  std::string key = NameKey(ASection);
  key += '\n';
  key += NameKey(AKey);
  return key;
}

// The break that ends ALine: "\r\n", "\n", or nothing for a last line without one.
std::string_view BreakOf(std::string_view ALine) {
  if (ALine.size() >= 2 && ALine.substr(ALine.size() - 2) == "\r\n") return "\r\n";
  if (!ALine.empty() && ALine.back() == '\n') return "\n";
  return "";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TIniFile::TIniFile(const std::string& AFileName) {
  std::string bytes;
  if (!ReadWholeFile(AFileName, bytes)) return;
  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (IsValidUtf8(text)) {
    Parse(text);
  } else {
    // Files written by older Windows tools are in the ANSI code page.
    Parse(Win1252ToUtf8(text));
  }
}

TIniFile TIniFile::FromText(std::string_view AText) {
  TIniFile ini;
  if (AText.starts_with(kByteOrderMark)) AText.remove_prefix(kByteOrderMark.size());
  ini.Parse(AText);
  return ini;
}

void TIniFile::Parse(std::string_view AText) {
  using TKind = TIniLine::TKind;
  using TState = TEntry::TState;
  std::string section;
  std::string writtenSection;
  bool inSection = false;
  // A section that appears a second time is ignored, as the profile API only ever finds the first.
  std::set<std::string, std::less<>> seenSections;
  bool skipping = false;
  int number = 0;
  for (std::string_view text : SplitKeepingBreaks(AText)) {
    ++number;
    TIniLine line = ClassifyLine(text);
    if (line.Kind == TKind::Section) {
      section = std::move(line.Name);
      writtenSection = line.Written;
      inSection = true;
      skipping = !seenSections.insert(section).second;
      FSections.push_back({writtenSection, number, skipping});
      continue;
    }
    if (line.Kind != TKind::Entry) continue;
    std::string_view value = TrimBlanks(line.Value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    TEntry entry{inSection ? writtenSection : std::string(), std::string(line.Written),
                 std::string(value), number, TState::Read};
    if (!inSection) {
      entry.State = TState::OutsideSection;
    } else if (skipping) {
      entry.State = TState::InRepeatedSection;
    } else {
      std::string key = section;
      key += '\n';
      key += line.Name;
      // The first occurrence wins.
      if (!FValues.try_emplace(std::move(key), value).second) entry.State = TState::RepeatedKey;
    }
    FEntries.push_back(std::move(entry));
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
  if (!value) return ADefault;
  return ParseIniInteger(*value).value_or(ADefault);
}

std::optional<int32_t> ParseIniInteger(std::string_view AText) {
  std::string_view text = AText;
  if (text.empty()) return std::nullopt;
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
  if (text.empty()) return std::nullopt;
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
      return std::nullopt;
    }
    result = result * base + digit;
    if (result > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  if (base == 10) {
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (result > limit) return std::nullopt;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(result))
                    : static_cast<int32_t>(result);
  }
  // Hexadecimal spells the 32 bits of the value, so $FFFFFFFF is -1.
  int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(result));
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
}

namespace {

// WithIniValue for a text without its byte-order mark.
std::string WithIniValueInText(std::string_view AText, std::string_view ASection,
                               std::string_view AKey, std::string_view AValue) {
  using TKind = TIniLine::TKind;
  const std::string sectionKey = NameKey(ASection);
  const std::string keyKey = NameKey(AKey);
  const std::vector<std::string_view> lines = SplitKeepingBreaks(AText);
  const std::size_t firstBreak = AText.find('\n');
  const std::string lineEnd =
      firstBreak != std::string_view::npos && firstBreak > 0 && AText[firstBreak - 1] == '\r'
          ? "\r\n"
          : "\n";
  const std::string entry = std::string(AKey) + "=" + std::string(AValue);

  // Where the section's first occurrence begins and where its last entry stands. A line the
  // reader passes over for want of an "=" still counts as the section's content here, so a new
  // key goes after it.
  std::optional<std::size_t> header;
  std::size_t lastEntry = 0;
  std::optional<std::size_t> keyLine;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TIniLine line = ClassifyLine(lines[i]);
    if (line.Kind == TKind::Section) {
      if (inside) break;
      if (line.Name == sectionKey && !header) {
        header = i;
        lastEntry = i;
        inside = true;
      }
      continue;
    }
    if (!inside) continue;
    if (line.Kind == TKind::Entry && line.Name == keyKey) {
      keyLine = i;
      break;
    }
    if (line.Kind != TKind::Blank) lastEntry = i;
  }

  std::string out;
  out.reserve(AText.size() + entry.size() + ASection.size() + 8);
  if (keyLine) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == *keyLine) {
        out += entry;
        out += BreakOf(lines[i]);
      } else {
        out += lines[i];
      }
    }
    return out;
  }
  if (header) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += lines[i];
      if (i == lastEntry) {
        if (BreakOf(lines[i]).empty()) out += lineEnd;
        out += entry;
        if (i + 1 < lines.size()) {
          out += lineEnd;
        } else {
          out += BreakOf(lines[i]);
        }
      }
    }
    return out;
  }
  out = AText;
  if (!out.empty() && out.back() != '\n') out += lineEnd;
  out += "[" + std::string(ASection) + "]" + lineEnd + entry + lineEnd;
  return out;
}

}  // namespace

std::string WithIniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                         std::string_view AValue) {
  // One mark is kept where it is, and the lines after it are read as the reader reads them:
  // otherwise the first section's header would go unseen and the value be added again below,
  // where the reader never looks.
  if (AText.starts_with(kByteOrderMark)) {
    return std::string(kByteOrderMark) +
           WithIniValueInText(AText.substr(kByteOrderMark.size()), ASection, AKey, AValue);
  }
  return WithIniValueInText(AText, ASection, AKey, AValue);
}

}  // namespace vantiso
