/*
 * Reads the argument list in one pass from left to right into an action plus options, and builds
 * the help text. Each argument is split into a name and an optional value, checked for whether
 * that name takes one, and only then acted on. The first mistake ends the pass through UsageError;
 * nothing here prints or exits.
 */
#include "app/server_command.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "app/stop_request.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "service/firebird_server.h"

namespace vantiso {
namespace {

// Starts from a fresh command, so options read before the mistake are dropped.
TServerCommand UsageError(std::string AMessage) {
  TServerCommand command;
  command.Action = TServerAction::Usage;
  command.Error = std::move(AMessage);
  return command;
}

// Takes plain decimal digits from 0 to 65535; from_chars skips no blanks and accepts no sign for
// an unsigned value.
std::optional<uint16_t> ParsePort(std::string_view AText) {
  unsigned value = 0;
  const char* end = AText.data() + AText.size();
  const auto [last, error] = std::from_chars(AText.data(), end, value);
  // The digits must reach the end: "80a" parses as 80 but leaves last on the "a". The range is
  // tested before the cast, which would turn 65536 into 0.
  if (AText.empty() || error != std::errc() || last != end || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

TServerCommand ParseServerCommand(const std::vector<std::string>& AArgs) {
  TServerCommand command;
  for (std::size_t i = 0; i < AArgs.size(); ++i) {
    std::string name = AArgs[i];
    std::optional<std::string> value;
    // "--config=FILE" and "--config FILE" alike.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
      // Cut at the first equals sign, so "--config=a=b" gives the value "a=b".
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const bool takesValue = name == "--config" || name == "--port" || name == "--data-root";
    if (takesValue && !value) {
      if (i + 1 >= AArgs.size()) return UsageError("a opção " + name + " precisa de um valor");
      // The next argument is taken whatever it looks like, and skipped by the loop: "--config
      // --check" names a file called "--check".
      value = AArgs[++i];
    } else if (!takesValue && value) {
      return UsageError("a opção " + name + " não aceita valor");
    }

    if (name == "-h" || name == "--help") {
      command.Action = TServerAction::Help;
      return command;
    } else if (name == "--version") {
      command.Action = TServerAction::Version;
      return command;
    } else if (name == "--check") {
      // No return here: the options after --check still count.
      command.Action = TServerAction::Check;
    } else if (name == "--config") {
      // An empty SettingsFile is the default, so an empty value would pass for no --config at all.
      if (value->empty()) return UsageError("a opção --config precisa de um arquivo");
      command.Options.SettingsFile = *value;
    } else if (name == "--port") {
      const auto port = ParsePort(*value);
      if (!port) return UsageError("porta inválida: " + *value);
      command.Options.Port = *port;
    } else if (name == "--data-root") {
      if (value->empty()) return UsageError("a opção --data-root precisa de uma pasta");
      command.Options.DataRoot = WithTrailingSlash(*value);
    } else {
      return UsageError("opção desconhecida: " + name);
    }
  }
  return command;
}

std::string ServerHelpText() {
  // Port and folder come from the service's own constant and defaults, so the text follows when
  // they change.
  return "Uso: vantiso-server [OPÇÕES]\n"
         "\n"
         "O serviço de consultas do Vantiso sem janela: atende as páginas do portal na porta " +
         std::to_string(kServicePort) +
         ",\n"
         "lê os bancos em " +
         TServerOptions().DataRoot + " e escreve o log na saída de erros.\n" +
         TStopRequest::kRequests +
         " param o serviço (código de saída 0).\n"
         "\n"
         "Opções:\n"
         "  --config ARQUIVO   lê as configurações deste arquivo em vez de\n"
         "                     " +
         kDefaultSettingsFileHint +
         "\n"
         "  --check            lê as configurações e os bancos, tenta conectar a cada banco,\n"
         "                     escreve uma linha por banco e os avisos, e termina\n"
         "  --port N           ouve a porta N em vez da " +
         std::to_string(kServicePort) +
         " (0: uma porta livre qualquer)\n"
         "  --data-root PASTA  procura os bancos nesta pasta em vez de " +
         TServerOptions().DataRoot +
         "\n"
         "  -h, --help         mostra esta ajuda\n"
         "  --version          mostra a versão\n"
         "\n"
         "Códigos de saída: 0 sucesso; 1 o serviço não iniciou, ou (--check) um banco não\n"
         "conectou ou as configurações têm avisos; 2 opções inválidas ou um arquivo de --config\n"
         "que não pode ser lido.\n";
}

}  // namespace vantiso
