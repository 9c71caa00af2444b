#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/secret_input.h"

namespace vantiso {
namespace {

// Turns the terminal's echo off for as long as it lives, and back on on every path.
class TNoEcho {
 public:
  TNoEcho() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~TNoEcho() {
    if (FActive) tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

 private:
  termios FSaved{};
  bool FActive = false;
};

}  // namespace

void PrepareConsole() {}

std::optional<std::string> AskSecretLine(const char* APrompt) {
  std::fputs(APrompt, stderr);
  std::fflush(stderr);
  std::string line;
  {
    TNoEcho noEcho;
    if (!std::getline(std::cin, line)) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vantiso
