#include <windows.h>

#include <cstdio>
#include <iostream>

#include "app/secret_input.h"
#include "platform/os/windows_text.h"

namespace vantiso {
namespace {

// Turns the console's echo off for as long as it lives, and back on on every path.
class TNoEcho {
 public:
  explicit TNoEcho(HANDLE AInput) : FInput(AInput) {
    if (!GetConsoleMode(FInput, &FSaved)) return;
    FActive = SetConsoleMode(FInput, FSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~TNoEcho() {
    if (FActive) SetConsoleMode(FInput, FSaved);
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

 private:
  HANDLE FInput;
  DWORD FSaved = 0;
  bool FActive = false;
};

}  // namespace

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

std::optional<std::string> AskSecretLine(const char* APrompt) {
  std::fputs(APrompt, stderr);
  std::fflush(stderr);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
    // A console: read UTF-16, so any letter the user types arrives intact.
    std::wstring line;
    {
      TNoEcho noEcho(input);
      wchar_t buffer[256];
      for (;;) {
        DWORD read = 0;
        if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) {
          if (line.empty()) return std::nullopt;
          break;
        }
        line.append(buffer, read);
        if (line.find(L'\n') != std::wstring::npos) break;
      }
    }
    std::fputs("\n", stderr);  // the Enter the user typed was not echoed
    const std::size_t end = line.find_first_of(L"\r\n");
    if (end != std::wstring::npos) line.resize(end);
    return Utf8FromWide(line);
  }
  // Redirected input (a script): its bytes are taken as UTF-8.
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vantiso
