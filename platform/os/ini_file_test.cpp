/*
 * Pins down the INI reader and the line-keeping writer, mostly with tables of small texts held in
 * memory. A row's name or value goes into SCOPED_TRACE, so a failure tells which text caused it.
 * The writer's output is compared in full and then read back through TIniFile, which ties both to
 * the same idea of the section and key that count. Only the last test goes through a file on disk.
 */
#include "platform/os/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace vantiso {
namespace {

// A null Expected and an empty one are different demands: "K=" must give a present but empty
// value, a missing key no value at all.
struct TReadCase {
  const char* Name;
  const char* Text;
  const char* Section;
  const char* Key;
  const char* Expected;  // nullptr: absent
};

TEST(IniFile, ReadsWithProfileFileRules) {
  // The row first_section_wins asks for L, which stands only under the second [A], so it fails if
  // the two sections are ever merged. In double_quotes_removed the blanks inside the quotes
  // survive, because trimming comes before the quotes are taken off.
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
      // ASSERT leaves the test here, since dereferencing an empty optional below would be
      // undefined; the remaining rows then do not run.
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.Expected);
    }
  }
}

// Only a section's first appearance is read; the file says where each header and each entry
// stands, and which of them the reader passes over.
TEST(IniFile, KnowsWhereEachSectionAndEntryIsWritten) {
  using TState = TIniFile::TEntry::TState;
  const TIniFile ini = TIniFile::FromText(
      "\xEF\xBB\xBFK=0\r\n[servico]\r\n A = '1' \r\n; c\r\na=2\r\n[BANCO]\r\nlixo\r\n"
      "[ Servico ]\r\nB=3\r\n[Banco]\r\n[x]\r\nC=4");
  // Tuples are compared because TSection and TEntry define no equality; the vectors also fix the
  // order.
  std::vector<std::tuple<std::string, int, bool>> sections;
  for (const auto& section : ini.Sections()) {
    sections.emplace_back(section.Name, section.Line, section.Repeated);
  }
  EXPECT_EQ(sections, (std::vector<std::tuple<std::string, int, bool>>{{"servico", 2, false},
                                                                       {"BANCO", 6, false},
                                                                       {"Servico", 8, true},
                                                                       {"Banco", 10, true},
                                                                       {"x", 11, false}}));
  std::vector<std::tuple<std::string, std::string, std::string, int, TState>> entries;
  for (const auto& entry : ini.Entries()) {
    entries.emplace_back(entry.Section, entry.Key, entry.Value, entry.Line, entry.State);
  }
  // "a" repeats "A" although the case differs, yet each entry keeps its own spelling.
  EXPECT_EQ(entries, (std::vector<std::tuple<std::string, std::string, std::string, int, TState>>{
                         {"", "K", "0", 1, TState::OutsideSection},
                         {"servico", "A", "1", 3, TState::Read},
                         {"servico", "a", "2", 5, TState::RepeatedKey},
                         {"Servico", "B", "3", 9, TState::InRepeatedSection},
                         {"x", "C", "4", 12, TState::Read},
                     }));
  EXPECT_EQ(ini.Read("SERVICO", "A"), "1");
  // B is listed among the entries, but Read must not find it.
  EXPECT_FALSE(ini.Read("SERVICO", "B").has_value());
}

TEST(IniFile, WithIniValueKeepsEveryOtherLine) {
  // The final break depends on what is added: a new section ends with one even when the text did
  // not, while a key added to an unterminated "[LOGS]" leaves the text unterminated. A replaced
  // line loses its old indentation and spelling. A second byte-order mark is content, so a break
  // goes between it and the new header.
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
  // 3050 is also the default passed below, so for "abc", "12a" or "$" it means that the text gave
  // no number. As hexadecimal, BEA is 11*256 + 14*16 + 10 = 3050.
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
    // The inner block closes the stream, so the bytes are on disk before TIniFile opens the path.
    std::ofstream out(path, std::ios::binary);
    out << "[A]\nK=Jo\xE3o\n";  // "João" in Windows-1252
  }
  // E3 followed by "o" is not valid UTF-8, so the whole file is taken as Windows-1252 and that
  // byte becomes the pair C3 A3.
  EXPECT_EQ(TIniFile(path.string()).ReadString("A", "K", ""), "Jo\xC3\xA3o");
  std::filesystem::remove(path);
  EXPECT_EQ(TIniFile(path.string()).ReadString("A", "K", "def"), "def");
}

}  // namespace
}  // namespace vantiso
