// The settings files' INI rules (those of Windows profile files), for reading and for changing
// one value: names trimmed and matched without regard to case; a value is the text after the first
// "=", trimmed of blanks and of one pair of enclosing quotes; the first section or key wins; ";"
// starts a comment. The reader also keeps where each section and entry was written, so that the
// settings can say which line holds a mistake. TIniFile is immutable and WithIniValue stateless:
// both safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

// Decimal (optionally signed) or hexadecimal with "$" or "0x" (a 32-bit pattern: $FFFFFFFF is -1);
// empty for anything else, an empty text or a number past 32 bits included.
std::optional<int32_t> ParseIniInteger(std::string_view AText);

// Reads a file once; a file that is not valid UTF-8 is read as Windows-1252.
class TIniFile {
 public:
  // A section header as written: "[name]".
  struct TSection {
    std::string Name;  // trimmed, in its own letter case
    int Line = 0;      // from 1
    // A later appearance of a section written before: the reader skips it and its entries.
    bool Repeated = false;
  };
  // A "name=value" line as written.
  struct TEntry {
    enum class TState {
      Read,               // the value Read gives
      OutsideSection,     // before the first section header: never read
      InRepeatedSection,  // under a later appearance of its section: never read
      RepeatedKey,        // its key came before in the same section: never read
    };
    std::string Section;  // the header it stands under, as TSection::Name; empty outside any
    std::string Key;      // trimmed, in its own letter case
    std::string Value;    // as Read gives it
    int Line = 0;         // from 1
    TState State = TState::Read;
  };

  // A missing or unreadable file reads as empty.
  explicit TIniFile(const std::string& AFileName);
  // A leading UTF-8 byte-order mark is skipped, as in a file.
  static TIniFile FromText(std::string_view AText);

  // Empty optional when the section or key is absent.
  std::optional<std::string> Read(std::string_view ASection, std::string_view AKey) const;
  std::string ReadString(std::string_view ASection, std::string_view AKey,
                         std::string_view ADefault) const;
  // ParseIniInteger of the value; ADefault when it is absent or gives nothing.
  int32_t ReadInteger(std::string_view ASection, std::string_view AKey, int32_t ADefault) const;
  // Every section header, in the file's order.
  const std::vector<TSection>& Sections() const { return FSections; }
  // Every entry line, in the file's order, those the reader passes over included.
  const std::vector<TEntry>& Entries() const { return FEntries; }

 private:
  TIniFile() = default;
  void Parse(std::string_view AText);
  // Keys are "section\nkey", lower-cased.
  std::map<std::string, std::string, std::less<>> FValues;
  std::vector<TSection> FSections;
  std::vector<TEntry> FEntries;
};

// AText with AKey=AValue in ASection, every other line kept as it was written: the key's first
// line in the section's first occurrence is replaced; a missing key is added after the section's
// last entry; a missing section is added at the end. New lines use the text's own line ending
// ("\r\n" when its first break is one).
std::string WithIniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                         std::string_view AValue);

}  // namespace vantiso
