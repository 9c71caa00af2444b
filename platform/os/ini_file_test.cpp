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
}

}  // namespace
}  // namespace vantiso
