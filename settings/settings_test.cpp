/*
 * Checks the settings reader from outside: a test writes a small INI text into the temporary
 * folder, passes its path to LoadSettings and compares the returned TSettings, including the exact
 * warning texts. Single-file tests cover defaults, clamping, the two flags and every kind of
 * mistake; two-file tests cover how a machine file and a user file combine. The remaining tests
 * match the key table against the installers' options and check SettingsFileProblem and the
 * standard file locations. Each test that writes files uses names of its own, so tests do not
 * disturb one another's input, and removes them at its end.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/path.h"
#include "platform/os/system.h"
#include "settings/install_settings.h"

namespace vantiso {
namespace {

TEST(Settings, ReadsEveryKeyWithItsDefault) {
  // The file leaves out USUARIO and CONEXOES_POR_BANCO on purpose, so one load shows both values
  // taken from the file and a default filled in beside them.
  auto path = std::filesystem::temp_directory_path() / "vantiso_settings_test.ini";
  {
    // The inner block closes the stream, which flushes the text to disk before LoadSettings opens
    // the same path.
    std::ofstream out(path);
    out << "[SERVICO]\nDOMINIO_PERMITIDO=.Exemplo.COM.br\nENDERECO_PORTAL=https://portal\n"
           "[BANCO]\nSENHA=segredo\n[LOGS]\nSENHA_HASH=h\n";
  }
  TSettings settings = LoadSettings(path.string());
  // The domain is normalised on the way in: ".Exemplo.COM.br" loses its leading dot and its upper
  // case.
  EXPECT_EQ(settings.AllowedDomain, "exemplo.com.br");
  EXPECT_EQ(settings.PortalAddress, "https://portal");
  EXPECT_EQ(settings.DbUserName, "SYSDBA");
  EXPECT_EQ(settings.DbPassword, "segredo");
  EXPECT_EQ(settings.LogPasswordHash, "h");
  std::filesystem::remove(path);

  // The file has just been deleted, so this load shows that a path with nothing behind it yields
  // the defaults instead of an exception.
  TSettings defaults = LoadSettings(path.string());
  EXPECT_EQ(defaults.AllowedDomain, "");
  EXPECT_EQ(defaults.DbUserName, "SYSDBA");
  EXPECT_EQ(defaults.DbPassword, "");
  EXPECT_FALSE(defaults.LoopbackOnly);
  EXPECT_EQ(defaults.ConnectionsPerDatabase, 4);
}

TEST(Settings, ConnectionsPerDatabaseAreClampedToOneToSixteen) {
  // No value and a value out of range are different cases: an absent or empty key gives the
  // default 4, while a number outside 1 to 16 moves to the nearer end, so -3 and 0 become 1 and 17
  // becomes 16.
  const std::pair<const char*, int> Cases[] = {
      {"", 4},  // no CONEXOES_POR_BANCO line at all
      {"CONEXOES_POR_BANCO=\n", 4},
      {"CONEXOES_POR_BANCO=1\n", 1},
      {"CONEXOES_POR_BANCO=16\n", 16},
      {"CONEXOES_POR_BANCO=0\n", 1},
      {"CONEXOES_POR_BANCO=-3\n", 1},
      {"CONEXOES_POR_BANCO=17\n", 16},
  };
  auto path = std::filesystem::temp_directory_path() / "vantiso_settings_connections_test.ini";
  for (const auto& [Line, Connections] : Cases) {
    // The temporary stream truncates what the previous case left and closes at the semicolon, so
    // the load on the next statement sees exactly this case's text.
    std::ofstream(path) << "[BANCO]\n" << Line;
    EXPECT_EQ(LoadSettings(path.string()).ConnectionsPerDatabase, Connections) << Line;
  }
  std::filesystem::remove(path);
}

TEST(Settings, LoopbackOnlyUnlessAbsentEmptyOrZero) {
  // Off is the narrow case: only no line, an empty value or "0" gives false. The spelling
  // "somente_local = 1 " also shows that key names ignore case and that spaces around the name and
  // the value do not matter.
  const std::pair<const char*, bool> Cases[] = {
      {"", false},  // no SOMENTE_LOCAL line at all
      {"SOMENTE_LOCAL=\n", false},
      {"SOMENTE_LOCAL=0\n", false},
      {"SOMENTE_LOCAL=1\n", true},
      {"somente_local = 1 \n", true},
      {"SOMENTE_LOCAL=sim\n", true},  // meant to restrict: restricted
  };
  auto path = std::filesystem::temp_directory_path() / "vantiso_settings_local_test.ini";
  for (const auto& [Line, LoopbackOnly] : Cases) {
    std::ofstream(path) << "[SERVICO]\n" << Line;
    EXPECT_EQ(LoadSettings(path.string()).LoopbackOnly, LoopbackOnly) << Line;
  }
  std::filesystem::remove(path);
}

// The machine's file first, then the user's: key by key, the later file wins; a file that is not
// there is skipped; what was read, and where the password came from, is known.
TEST(Settings, LaterFilesWinKeyByKey) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string machine = (folder / "vantiso_settings_machine_test.ini").string();
  const std::string missing = (folder / "vantiso_settings_missing_test.ini").string();
  const std::string user = (folder / "vantiso_settings_user_test.ini").string();
  // A leftover from an interrupted run would be read as a third layer and change FilesRead, so the
  // path is cleared first.
  std::filesystem::remove(missing);
  std::ofstream(machine) << "[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.com.br\nSOMENTE_LOCAL=1\n"
                            "[BANCO]\nUSUARIO=LEITOR\nSENHA=da-maquina\nCONEXOES_POR_BANCO=2\n"
                            "[LOGS]\nSENHA_HASH=suporte\n[LOGS]\n";
  // Sets only two of the machine's keys. The connections go from 2 to 3 and the password changes,
  // while USUARIO, SOMENTE_LOCAL and the domain must survive from the machine's file although
  // [BANCO] appears in both.
  std::ofstream(user) << "[BANCO]\nSENHA=do-usuario\nCONEXOES_POR_BANCO=3\n";

  TSettings settings = LoadSettings(std::vector<std::string>{machine, missing, user});
  EXPECT_EQ(settings.AllowedDomain, "portal.exemplo.com.br");
  EXPECT_TRUE(settings.LoopbackOnly);
  EXPECT_EQ(settings.DbUserName, "LEITOR");
  EXPECT_EQ(settings.DbPassword, "do-usuario");
  // PasswordFile names the file whose password won, not simply the last one read; the second half
  // of this test tells the two apart.
  EXPECT_EQ(settings.PasswordFile, user);
  EXPECT_EQ(settings.ConnectionsPerDatabase, 3);
  EXPECT_EQ(settings.LogPasswordHash, "suporte");
  // The missing path sits between the two others in the request, and it must leave neither an
  // entry here nor a warning below.
  EXPECT_EQ(settings.FilesRead, (std::vector<std::string>{machine, user}));
  ASSERT_EQ(settings.Warnings.size(), 1u);
  EXPECT_EQ(settings.Warnings[0].Text(),
            "Aviso: " + machine +
                ", linha 10: [LOGS]: seção repetida (só a primeira, da linha 8, é lida); ignorada "
                "com suas chaves");

  // Without a password of its own the user reads the machine's.
  std::ofstream(user) << "[SERVICO]\nDOMINIO_PERMITIDO=outro.test\n";
  // Rewriting the user's file dropped its [BANCO] section. The domain now comes from the user and
  // the password from the machine, so PasswordFile must go back to the machine's path even though
  // the user's file was read later.
  settings = LoadSettings(std::vector<std::string>{machine, user});
  EXPECT_EQ(settings.AllowedDomain, "outro.test");
  EXPECT_EQ(settings.DbPassword, "da-maquina");
  EXPECT_EQ(settings.PasswordFile, machine);
  std::filesystem::remove(machine);
  std::filesystem::remove(user);

  // A file given alone is read alone; otherwise the machine's files come before the user's.
  EXPECT_EQ(SettingsFiles(user), std::vector<std::string>{user});
  // The user's file is appended last because later files win; putting it first would let the
  // machine's values override the user's.
  std::vector<std::string> layered = MachineSettingsFiles();
  layered.push_back(DefaultSettingsFile());
  EXPECT_EQ(SettingsFiles(""), layered);
}

TEST(Settings, LogFileOnlyWhenAskedFor) {
  // The value is compared as text, not as a number: "00" equals zero but is not the string "0", so
  // it turns the log file on.
  const std::pair<const char*, bool> Cases[] = {
      {"", false},  // no ARQUIVO line at all
      {"ARQUIVO=\n", false},
      {"ARQUIVO=0\n", false},
      {"ARQUIVO=1\n", true},
      {"arquivo = \"sim\" \n", true},
      {"ARQUIVO=00\n", true},  // not "0": whoever wrote it asked for something
  };
  auto path = std::filesystem::temp_directory_path() / "vantiso_settings_log_file_test.ini";
  for (const auto& [Line, LogToFile] : Cases) {
    std::ofstream(path) << "[LOGS]\n" << Line;
    EXPECT_EQ(LoadSettings(path.string()).LogToFile, LogToFile) << Line;
  }
  std::filesystem::remove(path);
}

// Each mistake is said with its file and line, what is wrong and what is used instead; the value
// used is the one said.
TEST(Settings, EachMistakeIsSaidWithWhatIsUsedInstead) {
  // A case states only what departs from the defaults below; a field left out still gets checked,
  // against its default. This way a mistake in one key is also shown to leave the other settings
  // alone.
  const struct {
    const char* Name;
    const char* Text;
    // Compared whole and in order, so a missing, extra or misplaced warning fails the case. An
    // empty list means the text must load without a word.
    std::vector<std::string> Warnings;  // each after "Aviso: FILE, "
    // A number out of range is clamped, but text that is no number falls back to the default: 99
    // gives 16, -1 gives 1 and "quatro" gives 4.
    int Connections = kDefaultConnectionsPerDatabase;
    // "$40" is read as hexadecimal, hence 64. There is a lower bound but no upper one in the
    // messages: 0 becomes 1, whereas 99999999999 does not fit in 32 bits and falls back to 256
    // instead of being clamped.
    int AnswerMiB = kDefaultMaxAnswerMiB;
    std::string Domain = "";
    bool LoopbackOnly = false;
  } cases[] = {
      {.Name = "every_key_well_written",
       .Text = "; c\r\n[servico]\r\ndominio_permitido = \".Portal.Exemplo.com.br\"\r\n"
               "LIMITE_RESPOSTA_MB=$40\r\nENDERECO_PORTAL=https://portal/\r\nSOMENTE_LOCAL=1\r\n"
               "[BANCO]\r\nUSUARIO=\r\nSENHA=x\r\nCONEXOES_POR_BANCO=16\r\n"
               "[LOGS]\r\nSENHA_HASH=h\r\nARQUIVO=0\r\n",
       .Warnings = {},
       .Connections = 16,
       .AnswerMiB = 64,
       .Domain = "portal.exemplo.com.br",
       .LoopbackOnly = true},
      {.Name = "empty_values_are_the_defaults",
       .Text = "[SERVICO]\nDOMINIO_PERMITIDO=\nLIMITE_RESPOSTA_MB=\nSOMENTE_LOCAL=\n"
               "[BANCO]\nCONEXOES_POR_BANCO=\n",
       .Warnings = {}},
      {.Name = "connections_above_the_range",
       .Text = "[BANCO]\nCONEXOES_POR_BANCO=99\n",
       .Warnings = {"linha 2: CONEXOES_POR_BANCO=99: fora do intervalo de 1 a 16; usando 16, o "
                    "máximo"},
       .Connections = 16},
      {.Name = "connections_below_the_range",
       .Text = "[BANCO]\nCONEXOES_POR_BANCO=0\n",
       .Warnings = {"linha 2: CONEXOES_POR_BANCO=0: fora do intervalo de 1 a 16; usando 1, o "
                    "mínimo"},
       .Connections = 1},
      {.Name = "connections_not_a_number",
       .Text = "[BANCO]\nCONEXOES_POR_BANCO=quatro\n",
       .Warnings = {"linha 2: CONEXOES_POR_BANCO=quatro: não é um número; usando 4, o padrão"}},
      {.Name = "answer_limit_not_a_number",
       .Text = "[SERVICO]\nLIMITE_RESPOSTA_MB=abc\n",
       .Warnings = {"linha 2: LIMITE_RESPOSTA_MB=abc: não é um número; usando 256, o padrão"}},
      {.Name = "answer_limit_past_32_bits",
       .Text = "[SERVICO]\nLIMITE_RESPOSTA_MB=99999999999\n",
       .Warnings = {"linha 2: LIMITE_RESPOSTA_MB=99999999999: número grande demais; usando 256, "
                    "o padrão"}},
      {.Name = "answer_limit_below_one",
       .Text = "[SERVICO]\nLIMITE_RESPOSTA_MB=0\n",
       .Warnings = {"linha 2: LIMITE_RESPOSTA_MB=0: menor que 1; usando 1, o mínimo"},
       .AnswerMiB = 1},
      {.Name = "domain_as_an_address",
       .Text = "[SERVICO]\nDOMINIO_PERMITIDO=https://portal.exemplo.com.br/\n",
       .Warnings = {"linha 2: DOMINIO_PERMITIDO=https://portal.exemplo.com.br/: não é só um nome "
                    "de domínio (tem o esquema https:// e o caminho /); usando "
                    "portal.exemplo.com.br"},
       .Domain = "portal.exemplo.com.br"},
      {.Name = "domain_with_port_path_and_upper_case",
       .Text = "[SERVICO]\nDOMINIO_PERMITIDO=HTTP://Exemplo.com.br:8443/rel?x=1\n",
       .Warnings = {"linha 2: DOMINIO_PERMITIDO=HTTP://Exemplo.com.br:8443/rel?x=1: não é só um "
                    "nome de domínio (tem o esquema http://, a porta :8443 e o caminho /rel?x=1); "
                    "usando exemplo.com.br"},
       .Domain = "exemplo.com.br"},
      {.Name = "domain_with_a_wildcard",
       .Text = "[SERVICO]\nDOMINIO_PERMITIDO=*.exemplo.com.br.\n",
       .Warnings = {"linha 2: DOMINIO_PERMITIDO=*.exemplo.com.br.: não é só um nome de domínio "
                    "(tem o curinga *. e o ponto no fim); usando exemplo.com.br"},
       .Domain = "exemplo.com.br"},
      {.Name = "domain_that_names_no_host",
       .Text = "[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.com.br, outro.com.br\n",
       .Warnings = {"linha 2: DOMINIO_PERMITIDO=portal.exemplo.com.br, outro.com.br: não é um "
                    "nome de domínio; usando nenhum: só as páginas de localhost e 127.0.0.1"}},
      {.Name = "flag_neither_zero_nor_one",
       .Text = "[SERVICO]\nSOMENTE_LOCAL=sim\n[LOGS]\nARQUIVO=0\n",
       .Warnings = {"linha 2: SOMENTE_LOCAL=sim: não é 0 nem 1; usando 1, só conexões desta "
                    "máquina"},
       .LoopbackOnly = true},
      {.Name = "unknown_sections",
       .Text = "[CONEXAO]\nPORTA=3051\n[Portal]\nENDERECO=x\n[BANCO]\nCONEXOES_POR_BANCO=2\n",
       .Warnings = {"linha 1: [CONEXAO]: seção do conexao.ini da pasta de cada banco, não deste "
                    "arquivo; ignorada com suas chaves",
                    "linha 3: [Portal]: seção desconhecida (as seções são [SERVICO], [BANCO] e "
                    "[LOGS]); ignorada com suas chaves"},
       .Connections = 2},
      {.Name = "unknown_key",
       .Text = "[SERVICO]\nPORTA=8081\n",
       .Warnings = {"linha 2: PORTA: chave desconhecida em [SERVICO] (as chaves de [SERVICO] são "
                    "DOMINIO_PERMITIDO, LIMITE_RESPOSTA_MB, ENDERECO_PORTAL e SOMENTE_LOCAL); "
                    "ignorada"}},
      // Its value is a password: the warning names the key alone.
      {.Name = "key_of_another_section",
       .Text = "[SERVICO]\nSenha=segredo\n",
       .Warnings = {"linha 2: Senha: chave da seção [BANCO], não de [SERVICO]; ignorada"}},
      {.Name = "key_outside_any_section",
       .Text = "SENHA=segredo\nLIXO=1\n[BANCO]\n",
       .Warnings = {"linha 1: SENHA: fora de qualquer seção (é da seção [BANCO]); ignorada",
                    "linha 2: LIXO: fora de qualquer seção; ignorada"}},
      // The first is read, and only it is judged.
      {.Name = "key_written_twice",
       .Text = "[BANCO]\nCONEXOES_POR_BANCO=2\nconexoes_por_banco=99\n",
       .Warnings = {"linha 3: conexoes_por_banco: repetida em [BANCO] (vale a da linha 2); "
                    "ignorada"},
       .Connections = 2},
      {.Name = "section_written_twice_and_its_keys_said_once",
       .Text = "[LOGS]\nARQUIVO=0\n[BANCO]\n[logs]\nARQUIVO=1\nOUTRA=1\n",
       .Warnings = {"linha 4: [logs]: seção repetida (só a primeira, da linha 1, é lida); "
                    "ignorada com suas chaves"}},
      {.Name = "in_line_order",
       .Text = "[BANCO]\nCONEXOES_POR_BANCO=-1\n[SERVICO]\nLIMITE_RESPOSTA_MB=x\nFOO=1\n",
       .Warnings = {"linha 2: CONEXOES_POR_BANCO=-1: fora do intervalo de 1 a 16; usando 1, o "
                    "mínimo",
                    "linha 4: LIMITE_RESPOSTA_MB=x: não é um número; usando 256, o padrão",
                    "linha 5: FOO: chave desconhecida em [SERVICO] (as chaves de [SERVICO] são "
                    "DOMINIO_PERMITIDO, LIMITE_RESPOSTA_MB, ENDERECO_PORTAL e SOMENTE_LOCAL); "
                    "ignorada"},
       .Connections = 1},
  };
  const std::string path =
      (std::filesystem::temp_directory_path() / "vantiso_settings_mistakes_test.ini").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Binary mode keeps line endings as written in the case. In text mode Windows would expand
    // each "\n", turning the "\r\n" of the first case into "\r\r\n".
    std::ofstream(path, std::ios::binary) << c.Text;
    const TSettings settings = LoadSettings(path);
    std::vector<std::string> texts;
    for (const TSettingsWarning& warning : settings.Warnings) texts.push_back(warning.Text());
    std::vector<std::string> expected;
    for (const std::string& warning : c.Warnings)
      expected.push_back("Aviso: " + path + ", " + warning);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(settings.ConnectionsPerDatabase, c.Connections);
    EXPECT_EQ(settings.MaxAnswerMiB, c.AnswerMiB);
    EXPECT_EQ(settings.AllowedDomain, c.Domain);
    EXPECT_EQ(settings.LoopbackOnly, c.LoopbackOnly);
    // "segredo" is the password in the misplaced-key cases. The search runs over every warning of
    // every case, so a new message that quotes a password's value fails here too.
    for (const std::string& text : texts) EXPECT_EQ(text.find("segredo"), std::string::npos);
  }
  std::filesystem::remove(path);
}

// A value is judged in the file it is used from; a name that is no setting, in every file.
TEST(Settings, AValueIsJudgedWhereItIsUsed) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string machine = (folder / "vantiso_settings_judged_machine_test.ini").string();
  const std::string user = (folder / "vantiso_settings_judged_user_test.ini").string();
  std::ofstream(machine) << "[BANCO]\nCONEXOES_POR_BANCO=99\nUSER=x\n[SERVICO]\n"
                            "LIMITE_RESPOSTA_MB=abc\n";
  std::ofstream(user) << "[BANCO]\nCONEXOES_POR_BANCO=3\n[LOGS]\nARQUIVO=sim\n";
  const TSettings settings = LoadSettings(std::vector<std::string>{machine, user});
  std::vector<std::string> texts;
  for (const TSettingsWarning& warning : settings.Warnings) texts.push_back(warning.Text());
  // Warnings follow the order in which the files were read, and line order within each file.
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "Aviso: " + machine +
                    ", linha 3: USER: chave desconhecida em [BANCO] (as chaves de [BANCO] são "
                    "USUARIO, SENHA e CONEXOES_POR_BANCO); ignorada",
                "Aviso: " + machine +
                    ", linha 5: LIMITE_RESPOSTA_MB=abc: não é um número; usando 256, o padrão",
                "Aviso: " + user +
                    ", linha 4: ARQUIVO=sim: não é 0 nem 1; usando 1, grava o arquivo de log"}));
  EXPECT_EQ(settings.ConnectionsPerDatabase, 3);
  EXPECT_TRUE(settings.LogToFile);
  std::filesystem::remove(machine);
  std::filesystem::remove(user);
}

// The reader and the installers know the same keys.
TEST(Settings, EveryKeyTheInstallersWriteIsKnown) {
  for (const TInstallOption& option : InstallOptions()) {
    // Section and key must both match; the right key name under another section does not count as
    // known.
    const bool known = std::any_of(
        std::begin(kSettingsKeys), std::end(kSettingsKeys), [&](const TSettingsKey& AKey) {
          return AKey.Section == option.Section && AKey.Key == option.Key;
        });
    EXPECT_TRUE(known) << option.Name;
  }
  // The loop proves that each installer option is a known key; equal counts cover the other
  // direction, a key the installers lack, as long as neither list repeats a pair.
  EXPECT_EQ(InstallOptions().size(), std::size(kSettingsKeys));
}

// A file named on purpose must be there and readable.
TEST(Settings, AFileNamedOnPurposeMustBeReadable) {
  // LoadSettings skips a missing file silently, so this separate check tells the cases apart: a
  // message for a missing file, a different one for a folder, and an empty string when the file
  // can be read.
  const auto folder = std::filesystem::temp_directory_path();
  const std::string file = (folder / "vantiso_settings_named_test.ini").string();
  std::filesystem::remove(file);
  EXPECT_EQ(SettingsFileProblem(file), "arquivo de configurações não encontrado: " + file);
  std::ofstream(file) << "[BANCO]\n";
  EXPECT_EQ(SettingsFileProblem(file), "");
  std::filesystem::remove(file);
  const std::string dir = folder.string();
  EXPECT_EQ(SettingsFileProblem(dir), dir + " é uma pasta, não um arquivo de configurações");
}

// The user's file lives in the user's configuration folder, the machine's in the program's folder
// of each machine configuration folder, in the order those are read.
TEST(Settings, TheFilesLiveInTheConfigFolders) {
  EXPECT_EQ(DefaultSettingsFile(),
            ConfigFolder() + kPathSeparator + kConfigFolderName + kPathSeparator + "vantiso.ini");
#ifndef _WIN32
  const char* before = std::getenv("XDG_CONFIG_DIRS");
  // Copied before setenv runs, because changing the variable may invalidate the pointer that
  // getenv returned.
  const std::string saved = before != nullptr ? before : "";
  // Three rules in one value: the trailing slash is dropped, the relative entry is skipped, and
  // the order is reversed. XDG lists the most important folder first, so that one must be read
  // last for its values to win.
  setenv("XDG_CONFIG_DIRS", "/etc/xdg/perfil/:relativo:/etc/xdg", 1);
  EXPECT_EQ(MachineSettingsFiles(),
            (std::vector<std::string>{"/etc/xdg/vantiso/vantiso.ini",
                                      "/etc/xdg/perfil/vantiso/vantiso.ini"}));
  // Unset and empty are restored separately, so that later tests in this process find the
  // environment as it was.
  if (before != nullptr) {
    setenv("XDG_CONFIG_DIRS", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_DIRS");
  }
#endif
}

}  // namespace
}  // namespace vantiso
