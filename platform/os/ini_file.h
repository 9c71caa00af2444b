// The settings files' INI rules (those of Windows profile files), for reading and for changing
// one value: names trimmed and matched without regard to case; a value is the text after the first
// "=", trimmed of blanks and of one pair of enclosing quotes; the first section or key wins; ";"
// starts a comment. TIniFile is immutable and WithIniValue stateless: both safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

// Reads a file once; a file that is not valid UTF-8 is read as Windows-1252.
class TIniFile {
 public:
  // A missing or unreadable file reads as empty.
  explicit TIniFile(const std::string& AFileName);
  // A leading UTF-8 byte-order mark is skipped, as in a file.
  static TIniFile FromText(std::string_view AText);

  // Empty optional when the section or key is absent.
  std::optional<std::string> Read(std::string_view ASection, std::string_view AKey) const;
  std::string ReadString(std::string_view ASection, std::string_view AKey,
                         std::string_view ADefault) const;
  // Decimal (optionally signed) or hexadecimal with "$" or "0x"; anything else gives ADefault.
  int32_t ReadInteger(std::string_view ASection, std::string_view AKey, int32_t ADefault) const;
  // The sections written more than once, each once, upper-cased, in the order of their second
  // appearance: only their first appearance is read.
  const std::vector<std::string>& RepeatedSections() const { return FRepeatedSections; }
  // Every value ALater holds replaces this file's value of the same key; the others stay. For
  // files read in layers, the more important one last. RepeatedSections stays this file's own.
  void Overlay(const TIniFile& ALater);

 private:
  TIniFile() = default;
  void Parse(std::string_view AText);
  // Keys are "section\nkey", lower-cased.
  std::map<std::string, std::string, std::less<>> FValues;
  std::vector<std::string> FRepeatedSections;
};

// AText with AKey=AValue in ASection, every other line kept as it was written: the key's first
// line in the section's first occurrence is replaced; a missing key is added after the section's
// last entry; a missing section is added at the end. New lines use the text's own line ending
// ("\r\n" when its first break is one).
std::string WithIniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                         std::string_view AValue);

}  // namespace vantiso
