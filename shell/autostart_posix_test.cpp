// The desktop entry the Linux desktops start the tray program from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file_io.h"
#include "shell/autostart.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

// Uses EXPECT because gtest's ASSERT macros only compile in functions returning void. A failed
// read is reported with its path, and the caller goes on with whatever text was read.
std::string ReadAll(const std::string& APath) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(APath, text)) << APath;
  return text;
}

// Splits at each '\n' and keeps empty pieces, so "a\nb\n" gives "a", "b" and "". A text that ends
// in a line break therefore yields one element more than it has lines, and an empty text yields
// one empty element.
std::vector<std::string> LinesOf(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = AText.find('\n', start);
    // On the last piece `at` is npos; npos - start is still larger than what remains, and substr
    // cuts the count at the end of the text.
    lines.push_back(AText.substr(start, at - start));
    if (at == std::string::npos) return lines;
    start = at + 1;
  }
}

// Sets (or, with nothing, unsets) an environment variable until the end of the scope.
class TEnvironmentVariable {
 public:
  TEnvironmentVariable(std::string AName, const std::optional<std::string>& AValue)
      : FName(std::move(AName)) {
    // The old value is copied before Set runs, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(FName.c_str())) FOld = old;
    Set(AValue);
  }
  ~TEnvironmentVariable() { Set(FOld); }
  // A copy would restore the variable a second time, possibly after a later change.
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& AValue) {
    // An empty string is still a value: the variable is then set but empty. Only nullopt unsets
    // it.
    if (AValue) {
      setenv(FName.c_str(), AValue->c_str(), 1);
    } else {
      unsetenv(FName.c_str());
    }
  }

  std::string FName;
  std::optional<std::string> FOld;
};

TEST(AutostartPosix, TheEntryIsAnApplicationStartingTheProgramInItsFolder) {
  TTempDir dir;
  // The autostart folder does not exist yet on a fresh account.
  const std::string path = dir.Native("config/autostart/Vantiso.desktop");
  EXPECT_TRUE(GarantirAtalhoInicializacao(path, "/opt/vantiso/bin/vantiso", [](const auto&) {}));
  EXPECT_EQ(ReadAll(path),
            "[Desktop Entry]\nType=Application\nName=Vantiso\nComment=Vantiso\n"
            "Exec=/opt/vantiso/bin/vantiso\nPath=/opt/vantiso/bin/\n");
}

// Exec is escaped twice: first for the quoted argument, then as a string value. In "/opt/a$b\c"
// the dollar becomes \$ and then \\$, while the single backslash becomes two and then four. Path
// gets only the second step, so its backslash is just doubled. A percent sign is doubled in Exec
// alone, with or without quotes.
TEST(AutostartPosix, ExecIsQuotedAndEscapedWhenThePathNeedsIt) {
  const struct {
    const char* Name;
    std::string Program;
    std::string Exec;
    std::string Folder;
  } kCases[] = {
      {"plain", "/usr/bin/vantiso", "Exec=/usr/bin/vantiso", "Path=/usr/bin/"},
      {"blank", "/home/ana/Meus Programas/vantiso", "Exec=\"/home/ana/Meus Programas/vantiso\"",
       "Path=/home/ana/Meus Programas/"},
      {"accented", "/home/joão/vantiso", "Exec=/home/joão/vantiso", "Path=/home/joão/"},
      {"percent", "/opt/100%/vantiso", "Exec=/opt/100%%/vantiso", "Path=/opt/100%/"},
      {"percent_in_quotes", "/opt/100% certo/vantiso", "Exec=\"/opt/100%% certo/vantiso\"",
       "Path=/opt/100% certo/"},
      {"dollar_and_backslash", "/opt/a$b\\c/vantiso", "Exec=\"/opt/a\\\\$b\\\\\\\\c/vantiso\"",
       "Path=/opt/a$b\\\\c/"},
      {"double_quote", "/opt/o\"k/vantiso", "Exec=\"/opt/o\\\\\"k/vantiso\"", "Path=/opt/o\"k/"},
      {"backquote", "/opt/a`b/vantiso", "Exec=\"/opt/a\\\\`b/vantiso\"", "Path=/opt/a`b/"},
      {"single_quote", "/opt/d'Ávila/vantiso", "Exec=\"/opt/d'Ávila/vantiso\"",
       "Path=/opt/d'Ávila/"},
      // A line break must not split the entry: it is written as the two characters "\n".
      {"newline", "/opt/a\nb/vantiso", "Exec=\"/opt/a\\nb/vantiso\"", "Path=/opt/a\\nb/"},
      {"no_folder", "vantiso", "Exec=vantiso", "Path="},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.Name);
    // Each row needs its own folder: an entry already present is left as it is, so a shared path
    // would keep the first row's text.
    TTempDir dir;
    const std::string path = dir.Native("Vantiso.desktop");
    ASSERT_TRUE(GarantirAtalhoInicializacao(path, row.Program, [](const auto&) {}));
    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    // Six lines and the final line break.
    ASSERT_EQ(lines.size(), 7u);
    // After the header, Type, Name and Comment, index 4 is Exec and index 5 is Path.
    EXPECT_EQ(lines[4], row.Exec);
    EXPECT_EQ(lines[5], row.Folder);
  }
}

TEST(AutostartPosix, NameAndCommentAreEscapedStringValues) {
  TTempDir dir;
  const std::string path = dir.Native("Vantiso.desktop");
  // Called directly because GarantirAtalhoInicializacao takes no description.
  CriarAtalho(path, "/usr/bin/vantiso", "/usr/bin/", "Linha\tum\r\ndois\\");
  const std::vector<std::string> lines = LinesOf(ReadAll(path));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "Name=Linha\\tum\\r\\ndois\\\\");
  EXPECT_EQ(lines[3], "Comment=Linha\\tum\\r\\ndois\\\\");
}

TEST(AutostartPosix, LocationFollowsXdgConfigHomeElseHome) {
  {
    // Both variables are set, so the result shows which one wins.
    TEnvironmentVariable config("XDG_CONFIG_HOME", "/cfg");
    TEnvironmentVariable home("HOME", "/home/ana");
    EXPECT_EQ(AutostartEntryPath(), "/cfg/autostart/Vantiso.desktop");
  }
  // Set but empty must behave like unset: both fall back to .config under HOME.
  for (const std::optional<std::string>& config :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    TEnvironmentVariable configHome("XDG_CONFIG_HOME", config);
    TEnvironmentVariable home("HOME", "/home/ana");
    EXPECT_EQ(AutostartEntryPath(), "/home/ana/.config/autostart/Vantiso.desktop")
        << (config ? "empty" : "unset");
  }
}

}  // namespace
}  // namespace vantiso
