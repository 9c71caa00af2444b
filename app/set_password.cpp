// vantiso-senha: sets the password that unlocks the tray program's log view. Asks for it twice
// without echo and stores only a salted slow hash under [LOGS] SENHA_HASH in the settings file,
// leaving every other line of the file as it was.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "platform/os/settings.h"
#include "shell/password_hash.h"
#include "shell/settings_edit.h"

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

// One line of standard input without its line break; nothing at the end of the input.
std::optional<std::string> AskLine(const char* APrompt) {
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

}  // namespace

int main() {
  const std::string file = vantiso::DefaultSettingsFile();

  const std::optional<std::string> first = AskLine("Nova senha para ver os logs: ");
  if (!first || first->empty()) {
    std::fputs("A senha não pode ser vazia. Nada foi alterado.\n", stderr);
    return 1;
  }
  const std::optional<std::string> second = AskLine("Repita a senha: ");
  if (!second || *second != *first) {
    std::fputs("As senhas não conferem. Nada foi alterado.\n", stderr);
    return 1;
  }

  try {
    vantiso::WriteIniValue(file, "LOGS", "SENHA_HASH", vantiso::HashPassword(*first));
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "Erro ao gravar a senha: %s\n", AError.what());
    return 1;
  }
  std::fprintf(stderr, "Senha dos logs gravada em %s\n", file.c_str());
  return 0;
}
