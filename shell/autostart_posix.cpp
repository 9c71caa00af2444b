// The auto-start entry on Linux desktops: an XDG autostart desktop entry.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/system.h"
#include "shell/autostart.h"

namespace vantiso {
namespace {

// A value of a desktop entry's string key: backslash and control characters escaped.
std::string EscapeValue(const std::string& AText) {
  std::string out;
  for (char c : AText) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The program as the one argument of Exec: quoted when it holds a reserved character, with "%"
// doubled since Exec gives it a meaning of its own; then escaped as any string value.
std::string ExecValue(const std::string& APath) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string argument;
  if (APath.find_first_of(kReserved) == std::string::npos) {
    argument = APath;
  } else {
    argument = "\"";
    for (char c : APath) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  std::string doubled;
  for (char c : argument) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  return EscapeValue(doubled);
}

}  // namespace

std::string AutostartEntryPath() { return ConfigFolder() + "/autostart/Vantiso.desktop"; }

std::string MachineAutostartEntryPath() {
  return MachineConfigFolders().back() + "/autostart/Vantiso.desktop";
}

void CriarAtalho(const std::string& APath, const std::string& ATarget, const std::string& AFolder,
                 const std::string& ADescription) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(APath).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw TFailure(folder.string() + ": " + error.message());
  }

  const std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(ADescription) +
                           "\nComment=" + EscapeValue(ADescription) +
                           "\nExec=" + ExecValue(ATarget) + "\nPath=" + EscapeValue(AFolder) + "\n";
  if (!WriteWholeFile(APath, text)) {
    const int error = errno;
    std::error_code ignored;
    // A half-written entry would count as present at every later start.
    fs::remove(APath, ignored);
    throw TFailure(APath + ": " + std::strerror(error));
  }
}

}  // namespace vantiso
