// TIniFile reads an INI file once, with the rules of Windows profile files: section and key names
// trimmed and matched without regard to case; a value is the text after the first "=", trimmed of
// blanks and of one pair of enclosing quotes; the first occurrence of a section or key wins;
// lines starting with ";" are comments. A file that is not valid UTF-8 is read as Windows-1252.
// Immutable after construction; safe to read from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantiso {

class TIniFile {
 public:
  // A missing or unreadable file reads as empty.
  explicit TIniFile(const std::string& AFileName);
  static TIniFile FromText(std::string_view AText);

  // Empty optional when the section or key is absent.
  std::optional<std::string> Read(std::string_view ASection, std::string_view AKey) const;
  std::string ReadString(std::string_view ASection, std::string_view AKey,
                         std::string_view ADefault) const;
  // Decimal (optionally signed) or hexadecimal with "$" or "0x"; anything else gives ADefault.
  int32_t ReadInteger(std::string_view ASection, std::string_view AKey, int32_t ADefault) const;

 private:
  TIniFile() = default;
  void Parse(std::string_view AText);
  // Keys are "section\nkey", lower-cased.
  std::map<std::string, std::string, std::less<>> FValues;
};

}  // namespace vantiso
