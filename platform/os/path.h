// Paths inside the program are UTF-8 std::string; these convert them to and from
// std::filesystem::path (whose narrow form is the ANSI code page on Windows, not UTF-8) and know
// the platform's separator. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantiso {

// "/" on Linux, "\" on Windows: what the program puts between the parts of the paths it builds.
inline constexpr char kPathSeparator =
    static_cast<char>(std::filesystem::path::preferred_separator);

// Windows takes "/" as well as "\".
inline bool IsPathSeparator(char AChar) { return AChar == '/' || AChar == kPathSeparator; }

inline std::filesystem::path PathFromUtf8(std::string_view AText) {
  return std::filesystem::path(std::u8string(AText.begin(), AText.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& APath) {
  const std::u8string text = APath.u8string();
  return std::string(text.begin(), text.end());
}

// APath with a trailing separator ensured (an existing "/" counts on Windows too).
inline std::string WithTrailingSlash(const std::string& APath) {
  if (!APath.empty() && IsPathSeparator(APath.back())) return APath;
  return APath + kPathSeparator;
}

}  // namespace vantiso
