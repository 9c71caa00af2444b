// vantiso-senha: sets the password that unlocks the tray program's log view. Asks for it twice
// without echo and stores only a salted slow hash under [LOGS] SENHA_HASH in the settings file,
// leaving every other line of the file as it was.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/secret_input.h"
#include "settings/settings.h"
#include "shell/password_hash.h"
#include "shell/settings_edit.h"

int main() {
  vantiso::PrepareConsole();
  const std::string file = vantiso::DefaultSettingsFile();

  const std::optional<std::string> first = vantiso::AskSecretLine("Nova senha para ver os logs: ");
  if (!first || first->empty()) {
    std::fputs("A senha não pode ser vazia. Nada foi alterado.\n", stderr);
    return 1;
  }
  const std::optional<std::string> second = vantiso::AskSecretLine("Repita a senha: ");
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
