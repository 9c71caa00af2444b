// What the installers write into the machine's settings file (MachineSettingsFiles()): the values
// an administrator gives on an installer's command line, under the option names the installers
// take (msiexec DOMINIO_PERMITIDO=…, vantiso-setup.exe /DOMINIO_PERMITIDO=…), each into its
// section and key. Stateless; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

struct TInstallOption {
  const char* Name;  // as the installers take it
  const char* Section;
  const char* Key;
};

// DOMINIO_PERMITIDO, ENDERECO_PORTAL, SOMENTE_LOCAL, LIMITE_RESPOSTA_MB, USUARIO_BANCO,
// SENHA_BANCO, CONEXOES_POR_BANCO, SENHA_HASH_LOG and ARQUIVO_LOG.
std::span<const TInstallOption> InstallOptions();

// What the installers pass from their command line to the step that writes the file: one
// "NAME=value" line for each option given a value, in InstallOptions()' order. A value cannot
// hold a line break (no settings value can); one that does is not given.
std::string InstallValuesText(const std::vector<std::pair<std::string, std::string>>& AGiven);

struct TInstalledSettings {
  std::string Text;               // the file's new text
  std::vector<std::string> Keys;  // the keys written, as "[SECTION] KEY", for the log: no values
};

// AText (the file as it is, empty when there is none) with the values of AValues (the form of
// InstallValuesText) written in: each value replaces its key and every other line stays, so an
// upgrade changes only what is given again. SOMENTE_LOCAL=1 is written when neither AText nor
// AValues sets it: an installed copy listens on this machine alone unless told otherwise. Throws
// TFailure, naming it, for an option that does not exist.
TInstalledSettings WithInstallValues(std::string_view AText, std::string_view AValues);

}  // namespace vantiso
