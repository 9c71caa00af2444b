/*
 * Checks ParseServerCommand with two tables of argument lists, one of accepted command lines and
 * one of rejected ones. Parsing touches no file, so the paths in the tables need not exist.
 */
#include "app/server_command.h"

#include <gtest/gtest.h>

#include "platform/os/path.h"

namespace vantiso {
namespace {

// Each case states the whole expected result, so an option that also changed a neighbouring field
// would fail.
TEST(ServerCommand, OptionsChangeOnlyWhatTheyName) {
  const TServerOptions defaults;
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    TServerAction Action;
    std::string SettingsFile;
    uint16_t Port;
    std::string DataRoot;
  };
  // The port is written out as 8080, so a changed default shows up here. "/tmp/z" gains the
  // platform's separator while "/srv/Z/" gets no second one, and "--nonsense" after --help is
  // never reached.
  const TCase cases[] = {
      {"none", {}, TServerAction::Run, "", 8080, defaults.DataRoot},
      {"config",
       {"--config", "/etc/vantiso/vantiso.ini"},
       TServerAction::Run,
       "/etc/vantiso/vantiso.ini",
       8080,
       defaults.DataRoot},
      {"config_equals",
       {"--config=/tmp/a b.ini"},
       TServerAction::Run,
       "/tmp/a b.ini",
       8080,
       defaults.DataRoot},
      {"check_with_all",
       {"--check", "--port", "0", "--data-root", "/tmp/z", "--config", "x"},
       TServerAction::Check,
       "x",
       0,
       std::string("/tmp/z") + kPathSeparator},
      {"later_wins",
       {"--port=1", "--port=65535"},
       TServerAction::Run,
       "",
       65535,
       defaults.DataRoot},
      {"root_keeps_slash", {"--data-root=/srv/Z/"}, TServerAction::Run, "", 8080, "/srv/Z/"},
      {"help_short", {"-h"}, TServerAction::Help, "", 8080, defaults.DataRoot},
      {"help_ends_parsing",
       {"--help", "--nonsense"},
       TServerAction::Help,
       "",
       8080,
       defaults.DataRoot},
      {"version", {"--check", "--version"}, TServerAction::Version, "", 8080, defaults.DataRoot},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TServerCommand command = ParseServerCommand(c.Args);
    EXPECT_EQ(command.Action, c.Action);
    // Holds for help and version too: neither is reported as a mistake.
    EXPECT_EQ(command.Error, "");
    EXPECT_EQ(command.Options.SettingsFile, c.SettingsFile);
    EXPECT_EQ(command.Options.Port, c.Port);
    EXPECT_EQ(command.Options.DataRoot, c.DataRoot);
  }
}

// The messages are compared in full, since the program prints them to its user.
TEST(ServerCommand, WrongArgumentsSayWhatIsWrong) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  };
  // "--config" alone lacks a value while "--config=" has an empty one, hence two messages. "-1" is
  // consumed as the port's value and then refused, not read as an option. With "--bad" before
  // "--help", the mistake is met first and wins.
  const TCase cases[] = {
      {{"--verbose"}, "opção desconhecida: --verbose"},
      {{"-x"}, "opção desconhecida: -x"},
      {{"HOST"}, "opção desconhecida: HOST"},
      {{"--config"}, "a opção --config precisa de um valor"},
      {{"--config="}, "a opção --config precisa de um arquivo"},
      {{"--data-root="}, "a opção --data-root precisa de uma pasta"},
      {{"--check=yes"}, "a opção --check não aceita valor"},
      {{"--port", "65536"}, "porta inválida: 65536"},
      {{"--port", "-1"}, "porta inválida: -1"},
      {{"--port", "80a"}, "porta inválida: 80a"},
      {{"--port="}, "porta inválida: "},
      {{"--bad", "--help"}, "opção desconhecida: --bad"},
  };
  for (const TCase& c : cases) {
    // The expected message is different in each case, so it also names the one that failed.
    SCOPED_TRACE(c.Error);
    const TServerCommand command = ParseServerCommand(c.Args);
    EXPECT_EQ(command.Action, TServerAction::Usage);
    EXPECT_EQ(command.Error, c.Error);
  }
}

}  // namespace
}  // namespace vantiso
