/*
 * Carries installer options into the settings text in two steps: InstallValuesText packs the given
 * values into lines, and WithInstallValues unpacks such lines and writes each value into the INI
 * text. Both work from the one table kOptions, so the names written by the first are those the
 * second accepts.
 */
#include "settings/install_settings.h"

#include <array>

#include "platform/failure.h"
#include "platform/os/ini_file.h"

namespace vantiso {
namespace {

// Name and Key may differ: USUARIO_BANCO is written as USUARIO in [BANCO].
constexpr std::array<TInstallOption, 9> kOptions = {{
    {"DOMINIO_PERMITIDO", "SERVICO", "DOMINIO_PERMITIDO"},
    {"ENDERECO_PORTAL", "SERVICO", "ENDERECO_PORTAL"},
    {"SOMENTE_LOCAL", "SERVICO", "SOMENTE_LOCAL"},
    {"LIMITE_RESPOSTA_MB", "SERVICO", "LIMITE_RESPOSTA_MB"},
    {"USUARIO_BANCO", "BANCO", "USUARIO"},
    {"SENHA_BANCO", "BANCO", "SENHA"},
    {"CONEXOES_POR_BANCO", "BANCO", "CONEXOES_POR_BANCO"},
    {"SENHA_HASH_LOG", "LOGS", "SENHA_HASH"},
    {"ARQUIVO_LOG", "LOGS", "ARQUIVO"},
}};

const TInstallOption* FindOption(std::string_view AName) {
  for (const TInstallOption& option : kOptions) {
    if (AName == option.Name) return &option;
  }
  return nullptr;
}

}  // namespace

std::span<const TInstallOption> InstallOptions() { return kOptions; }

std::string InstallValuesText(const std::vector<std::pair<std::string, std::string>>& AGiven) {
  std::string text;
  for (const TInstallOption& option : kOptions) {
    // A name outside the table matches no option and is dropped silently here, whereas
    // WithInstallValues throws for it. A name given twice yields two lines, and the later one wins
    // when they are applied.
    for (const auto& [name, value] : AGiven) {
      if (name != option.Name || value.empty() ||
          value.find_first_of("\r\n") != std::string::npos) {
        continue;
      }
      text += name + "=" + value + "\n";
    }
  }
  return text;
}

TInstalledSettings WithInstallValues(std::string_view AText, std::string_view AValues) {
  TInstalledSettings result{std::string(AText), {}};
  bool loopbackGiven = false;
  while (!AValues.empty()) {
    const std::size_t end = AValues.find('\n');
    const std::string_view line = AValues.substr(0, end);
    AValues = end == std::string_view::npos ? std::string_view() : AValues.substr(end + 1);
    if (line.empty()) continue;
    // Only the first = splits the line, so SENHA_BANCO=a=b gives the value a=b.
    const std::size_t equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    const TInstallOption* option = FindOption(name);
    // Without an = the whole line was taken as the name, so even a known name is refused.
    if (option == nullptr || equals == std::string_view::npos) {
      throw TFailure("opção de instalação desconhecida: " + std::string(name));
    }
    result.Text = WithIniValue(result.Text, option->Section, option->Key, line.substr(equals + 1));
    result.Keys.push_back(std::string("[") + option->Section + "] " + option->Key);
    loopbackGiven = loopbackGiven || name == "SOMENTE_LOCAL";
  }
  // Tests for the key's presence, not its value, so an existing 0 is kept.
  if (!loopbackGiven && !TIniFile::FromText(result.Text).Read("SERVICO", "SOMENTE_LOCAL")) {
    result.Text = WithIniValue(result.Text, "SERVICO", "SOMENTE_LOCAL", "1");
    result.Keys.push_back("[SERVICO] SOMENTE_LOCAL");
  }
  return result;
}

}  // namespace vantiso
