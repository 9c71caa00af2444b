/*
 * Decides whether a shortcut is needed by testing the machine-wide path and then the user's,
 * derives the working folder from the executable's path, and leaves the writing to CriarAtalho.
 */
#include "shell/autostart.h"

#include <exception>

#include "platform/os/path.h"
#include "platform/os/system.h"

namespace vantiso {

bool GarantirAtalhoInicializacao(const std::string& APath, const std::string& AExecutable,
                                 const std::function<void(const std::string&)>& AAdicionarLog,
                                 const std::string& AMachinePath) {
  if (!AMachinePath.empty() && FileExists(AMachinePath)) {
    AAdicionarLog("Atalho de inicialização para todos os usuários já existe");
    return false;
  }
  // Any file of that name counts: it is neither read nor replaced.
  if (FileExists(APath)) {
    AAdicionarLog("Atalho de inicialização já existe");
    return false;
  }
  try {
    std::size_t separator = std::string::npos;
    // The counter stays one past the index examined, so this unsigned value stops at 0 instead of
    // wrapping.
    for (std::size_t i = AExecutable.size(); i > 0; --i) {
      if (IsPathSeparator(AExecutable[i - 1])) {
        separator = i - 1;
        break;
      }
    }
    // The separator is kept: "/opt/x/app" gives "/opt/x/", while a bare "app" gives an empty
    // folder.
    const std::string folder =
        separator == std::string::npos ? std::string() : AExecutable.substr(0, separator + 1);
    CriarAtalho(APath, AExecutable, folder, "Vantiso");
  } catch (const std::exception& AError) {
    AAdicionarLog(std::string("Erro ao criar atalho de inicialização: ") + AError.what());
    return false;
  }
  AAdicionarLog("Atalho criado para inicialização automática");
  return true;
}

}  // namespace vantiso
