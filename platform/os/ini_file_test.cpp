#include "platform/os/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/os/settings.h"

namespace vantiso {
namespace {

struct TReadCase {
  const char* Name;
  const char* Text;
  const char* Section;
  const char* Key;
  const char* Expected;  // nullptr: absent
};

TEST(IniFile, ReadsWithProfileFileRules) {
  const TReadCase cases[] = {
      {"plain", "[CONEXAO]\nIP_SERVIDOR=10.0.0.5\n", "CONEXAO", "IP_SERVIDOR", "10.0.0.5"},
      {"names_any_case", "[conexao]\nip_servidor=srv\n", "CONEXAO", "IP_SERVIDOR", "srv"},
      {"names_trimmed", "[ CONEXAO ]\n  PORTA  =  3051  \n", "CONEXAO", "PORTA", "3051"},
      {"double_quotes_removed", "[A]\nK=\" x \"\n", "A", "K", " x "},
      {"single_quotes_removed", "[A]\nK='y'\n", "A", "K", "y"},
      {"one_quote_kept", "[A]\nK=\"y\n", "A", "K", "\"y"},
      {"first_key_wins", "[A]\nK=1\nK=2\n", "A", "K", "1"},
      {"first_section_wins", "[A]\nK=1\n[B]\n[A]\nK=2\nL=3\n", "A", "L", nullptr},
      {"crlf", "[A]\r\nK=v\r\n", "A", "K", "v"},
      {"comment_ignored", "[A]\n;K=1\nK=2\n", "A", "K", "2"},
      {"value_keeps_equals", "[A]\nK=a=b\n", "A", "K", "a=b"},
      {"empty_value", "[A]\nK=\n", "A", "K", ""},
      {"absent_key", "[A]\nK=1\n", "A", "X", nullptr},
      {"key_outside_section", "K=1\n[A]\n", "A", "K", nullptr},
      {"other_section", "[B]\nK=1\n", "A", "K", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto value = TIniFile::FromText(c.Text).Read(c.Section, c.Key);
    if (c.Expected == nullptr) {
      EXPECT_FALSE(value.has_value());
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.Expected);
    }
  }
}

// Only a section's first appearance is read; the file says which sections it repeats, each once.
TEST(IniFile, NamesTheSectionsWrittenMoreThanOnce) {
  EXPECT_TRUE(TIniFile::FromText("[A]\nK=1\n[B]\nK=2\n").RepeatedSections().empty());
  EXPECT_EQ(TIniFile::FromText("[servico]\nA=1\n[BANCO]\n[ Servico ]\nB=2\n[SERVICO]\n[banco]\n")
                .RepeatedSections(),
            (std::vector<std::string>{"SERVICO", "BANCO"}));
}

TEST(IniFile, WithIniValueKeepsEveryOtherLine) {
  const struct {
    const char* Name;
    const char* Before;
    const char* After;
  } cases[] = {
      {"empty_file", "", "[LOGS]\nSENHA_HASH=h\n"},
      {"byte_order_mark_kept_and_read_past", "\xEF\xBB\xBF[LOGS]\nSENHA_HASH=old\n",
       "\xEF\xBB\xBF[LOGS]\nSENHA_HASH=h\n"},
      {"only_one_byte_order_mark_is_a_mark", "\xEF\xBB\xBF\xEF\xBB\xBF",
       "\xEF\xBB\xBF\xEF\xBB\xBF\n[LOGS]\nSENHA_HASH=h\n"},
      {"other_sections_kept", "; comentario\n[SERVICO]\nENDERECO_PORTAL = https://x\n",
       "; comentario\n[SERVICO]\nENDERECO_PORTAL = https://x\n[LOGS]\nSENHA_HASH=h\n"},
      {"no_final_break", "[BANCO]\nSENHA=1", "[BANCO]\nSENHA=1\n[LOGS]\nSENHA_HASH=h\n"},
      {"key_replaced_in_place", "[logs]\n  senha_hash = old  \nOUTRA=1\n[BANCO]\nSENHA=x\n",
       "[logs]\nSENHA_HASH=h\nOUTRA=1\n[BANCO]\nSENHA=x\n"},
      {"key_added_after_last_entry", "[ LOGS ]\nOUTRA=1\n\n[BANCO]\nSENHA=x\n",
       "[ LOGS ]\nOUTRA=1\nSENHA_HASH=h\n\n[BANCO]\nSENHA=x\n"},
      {"empty_section_at_end", "[LOGS]", "[LOGS]\nSENHA_HASH=h"},
      {"commented_key_is_no_key", "[LOGS]\n;SENHA_HASH=old\n",
       "[LOGS]\nSENHA_HASH=h\n;SENHA_HASH=old\n"},
      {"first_section_wins", "[LOGS]\nA=1\n[X]\n[LOGS]\nSENHA_HASH=old\n",
       "[LOGS]\nA=1\nSENHA_HASH=h\n[X]\n[LOGS]\nSENHA_HASH=old\n"},
      {"first_key_wins", "[LOGS]\nSENHA_HASH=a\nSENHA_HASH=b\n",
       "[LOGS]\nSENHA_HASH=h\nSENHA_HASH=b\n"},
      {"crlf_kept", "[BANCO]\r\nSENHA=1\r\n", "[BANCO]\r\nSENHA=1\r\n[LOGS]\r\nSENHA_HASH=h\r\n"},
      {"crlf_replaced", "[LOGS]\r\nSENHA_HASH=a\r\n", "[LOGS]\r\nSENHA_HASH=h\r\n"},
      {"same_key_other_section_untouched", "[BANCO]\nSENHA_HASH=a\n",
       "[BANCO]\nSENHA_HASH=a\n[LOGS]\nSENHA_HASH=h\n"},
      // The reader passes over a line without "="; for placing a new key it is content.
      {"text_without_equals_counts_as_content", "[LOGS]\nA=1\nlixo\n\n[X]\n",
       "[LOGS]\nA=1\nlixo\nSENHA_HASH=h\n\n[X]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string after = WithIniValue(c.Before, "LOGS", "SENHA_HASH", "h");
    EXPECT_EQ(after, c.After);
    // Whatever the writer changed is what the reader finds.
    EXPECT_EQ(TIniFile::FromText(after).Read("LOGS", "SENHA_HASH"), "h");
  }
}

TEST(IniFile, ReadsIntegersDecimalOrHexadecimal) {
  const struct {
    const char* Value;
    int32_t Expected;
  } cases[] = {
      {"3050", 3050},        {"0x0BEA", 3050},  {"0X0bea", 3050},
      {"$BEA", 3050},        {"-12", -12},      {"+12", 12},
      {"abc", 3050},         {"", 3050},        {"12a", 3050},
      {"70000", 70000},      {"0x", 3050},      {"$", 3050},
      {"99999999999", 3050}, {"$FFFFFFFF", -1}, {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    auto ini = TIniFile::FromText(std::string("[C]\nP=") + c.Value + "\n");
    EXPECT_EQ(ini.ReadInteger("C", "P", 3050), c.Expected);
  }
  EXPECT_EQ(TIniFile::FromText("").ReadInteger("C", "P", 3050), 3050);
}

TEST(IniFile, ReadsWindows1252FilesAndMissingFiles) {
  auto path = std::filesystem::temp_directory_path() / "vantiso_ini_test.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[A]\nK=Jo\xE3o\n";  // "João" in Windows-1252
  }
  EXPECT_EQ(TIniFile(path.string()).ReadString("A", "K", ""), "Jo\xC3\xA3o");
  std::filesystem::remove(path);
  EXPECT_EQ(TIniFile(path.string()).ReadString("A", "K", "def"), "def");
}

TEST(Settings, ReadsEveryKeyWithItsDefault) {
  auto path = std::filesystem::temp_directory_path() / "vantiso_settings_test.ini";
  {
    std::ofstream out(path);
    out << "[SERVICO]\nDOMINIO_PERMITIDO=.Exemplo.COM.br\nENDERECO_PORTAL=https://portal\n"
           "[BANCO]\nSENHA=segredo\n[LOGS]\nSENHA_HASH=h\n";
  }
  TSettings settings = LoadSettings(path.string());
  EXPECT_EQ(settings.AllowedDomain, "exemplo.com.br");
  EXPECT_EQ(settings.PortalAddress, "https://portal");
  EXPECT_EQ(settings.DbUserName, "SYSDBA");
  EXPECT_EQ(settings.DbPassword, "segredo");
  EXPECT_EQ(settings.LogPasswordHash, "h");
  std::filesystem::remove(path);

  TSettings defaults = LoadSettings(path.string());
  EXPECT_EQ(defaults.AllowedDomain, "");
  EXPECT_EQ(defaults.DbUserName, "SYSDBA");
  EXPECT_EQ(defaults.DbPassword, "");
  EXPECT_FALSE(defaults.LoopbackOnly);
  EXPECT_EQ(defaults.ConnectionsPerDatabase, 4);
}

TEST(Settings, ConnectionsPerDatabaseAreClampedToOneToSixteen) {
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
    std::ofstream(path) << "[BANCO]\n" << Line;
    EXPECT_EQ(LoadSettings(path.string()).ConnectionsPerDatabase, Connections) << Line;
  }
  std::filesystem::remove(path);
}

TEST(Settings, LoopbackOnlyUnlessAbsentEmptyOrZero) {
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
  std::filesystem::remove(missing);
  std::ofstream(machine) << "[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.com.br\nSOMENTE_LOCAL=1\n"
                            "[BANCO]\nUSUARIO=LEITOR\nSENHA=da-maquina\nCONEXOES_POR_BANCO=2\n"
                            "[LOGS]\nSENHA_HASH=suporte\n[LOGS]\n";
  std::ofstream(user) << "[BANCO]\nSENHA=do-usuario\nCONEXOES_POR_BANCO=3\n";

  TSettings settings = LoadSettings(std::vector<std::string>{machine, missing, user});
  EXPECT_EQ(settings.AllowedDomain, "portal.exemplo.com.br");
  EXPECT_TRUE(settings.LoopbackOnly);
  EXPECT_EQ(settings.DbUserName, "LEITOR");
  EXPECT_EQ(settings.DbPassword, "do-usuario");
  EXPECT_EQ(settings.PasswordFile, user);
  EXPECT_EQ(settings.ConnectionsPerDatabase, 3);
  EXPECT_EQ(settings.LogPasswordHash, "suporte");
  EXPECT_EQ(settings.FilesRead, (std::vector<std::string>{machine, user}));
  ASSERT_EQ(settings.RepeatedSections.size(), 1u);
  EXPECT_EQ(settings.RepeatedSections[0].File, machine);
  EXPECT_EQ(settings.RepeatedSections[0].Section, "LOGS");

  // Without a password of its own the user reads the machine's.
  std::ofstream(user) << "[SERVICO]\nDOMINIO_PERMITIDO=outro.test\n";
  settings = LoadSettings(std::vector<std::string>{machine, user});
  EXPECT_EQ(settings.AllowedDomain, "outro.test");
  EXPECT_EQ(settings.DbPassword, "da-maquina");
  EXPECT_EQ(settings.PasswordFile, machine);
  std::filesystem::remove(machine);
  std::filesystem::remove(user);

  // A file given alone is read alone; otherwise the machine's files come before the user's.
  EXPECT_EQ(SettingsFiles(user), std::vector<std::string>{user});
  std::vector<std::string> layered = MachineSettingsFiles();
  layered.push_back(DefaultSettingsFile());
  EXPECT_EQ(SettingsFiles(""), layered);
}

TEST(Settings, LogFileOnlyWhenAskedFor) {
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

}  // namespace
}  // namespace vantiso
