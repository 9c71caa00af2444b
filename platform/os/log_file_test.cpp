/*
 * Runs TLogFile against a temporary folder and checks the files it leaves: where a line goes, what
 * is deleted, where a full day stops, how failures are told and whether threads mix their lines.
 * The fixture gives the log a clock that reads Agora and a reporter that collects into Falhas. A
 * test moves to another day by assigning Agora; the log notices at its next Append.
 */
#include "platform/os/log_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

// A log file in a temporary folder whose clock the test sets, with the failures it reports.
class TLogFileTest : public ::testing::Test {
 protected:
  // Only the path is formed here; tests that need files in place before the log starts create the
  // folder themselves.
  TLogFileTest() : Pasta(FDir.Native("logs")) {}

  // The local time given, as the clock gives it.
  static std::chrono::system_clock::time_point At(int AYear, int AMonth, int ADay, int AHour = 12,
                                                  int AMinute = 0, int ASecond = 0) {
    // tm counts years from 1900 and months from 0, so May 2024 is 124 and 4. The -1 lets mktime
    // work out daylight saving; a fixed 0 could move the time by an hour and, near midnight, into
    // another day's file.
    std::tm local{};
    local.tm_year = AYear - 1900;
    local.tm_mon = AMonth - 1;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
  }

  std::unique_ptr<TLogFile> Criar(const std::string& APasta) {
    // The clock captures the fixture and reads Agora at each call, so the log must not outlive the
    // fixture.
    return std::make_unique<TLogFile>(APasta, Falhas.Proc(), [this] { return Agora.load(); });
  }
  std::unique_ptr<TLogFile> Criar() { return Criar(Pasta); }

  std::string Ler(const std::string& ANome) const {
    std::string text;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(ReadWholeFile(Pasta + kPathSeparator + ANome, text)) << ANome;
    return text;
  }
  bool Existe(const std::string& ANome) const {
    return std::filesystem::exists(PathFromUtf8(Pasta + kPathSeparator + ANome));
  }

  // "hh:nn:ss" with this machine's time separator.
  static std::string Hora(const char* AHour, const char* AMinute, const char* ASecond) {
    return std::string(AHour) + TimeSeparator() + AMinute + TimeSeparator() + ASecond;
  }

 private:
  // Must stay declared before Pasta: members are built in declaration order, and Pasta's
  // initializer uses it.
  TTempDir FDir;

 protected:
  const std::string Pasta;
  // Atomic because the log calls the clock on whichever thread appends.
  std::atomic<std::chrono::system_clock::time_point> Agora{At(2024, 5, 31)};
  testing::TLogCapture Falhas;
};

TEST_F(TLogFileTest, WritesTheWindowsLinesWithTheirDateAFileADay) {
  const std::string fim = kTextLineEnd;
  Agora = At(2024, 5, 31, 23, 59, 58);
  // This log is destroyed at the end of the statement, so its file is closed before the next one
  // opens it.
  Criar()->Append("primeira", false);
  // Started again the same day: the day's file goes on.
  auto log = Criar();
  log->Append("falhou: \"x\"", true);
  Agora = At(2024, 6, 1, 0, 0, 1);
  log->Append("segunda", false);

  EXPECT_EQ(Ler("vantiso-2024-05-31.log"), "2024-05-31 " + Hora("23", "59", "58") + " - primeira" +
                                               fim + "2024-05-31 " + Hora("23", "59", "58") +
                                               " - [ERRO] falhou: \"x\"" + fim);
  EXPECT_EQ(Ler("vantiso-2024-06-01.log"),
            "2024-06-01 " + Hora("00", "00", "01") + " - segunda" + fim);
  EXPECT_TRUE(Falhas.Lines().empty());
}

TEST_F(TLogFileTest, ANewDaysFileKeepsTheSevenNewestAndDeletesNothingElse) {
  std::filesystem::create_directories(PathFromUtf8(Pasta));
  const std::string pasta = WithTrailingSlash(Pasta);
  // Eight files, plus the 31st's, make nine; keeping seven removes the two oldest.
  for (int day = 23; day <= 30; ++day) {
    WriteWholeFile(pasta + "vantiso-2024-05-" + std::to_string(day) + ".log", "x");
  }
  // Each name breaks the daily shape in one way: a longer ending, a one-digit month, another
  // extension, a prefix, a letter among the digits. They are dated before the real files, so they
  // would be the first to go if they counted.
  const std::vector<std::string> alheios = {"notas.txt",
                                            "vantiso-2024-05-01.log.bak",
                                            "vantiso-2024-5-01.log",
                                            "vantiso-2024-05-01.txt",
                                            "antigo-vantiso-2024-05-01.log",
                                            "vantiso-2024-05-0x.log"};
  for (const std::string& nome : alheios) WriteWholeFile(pasta + nome, "x");
  // Named like a day's file, but a folder.
  std::filesystem::create_directories(PathFromUtf8(pasta + "vantiso-2024-05-02.log"));

  auto log = Criar();
  log->Append("hoje", false);  // the 31st: 23 and 24 go, 25 to 31 stay
  EXPECT_FALSE(Existe("vantiso-2024-05-23.log"));
  EXPECT_FALSE(Existe("vantiso-2024-05-24.log"));
  for (int day = 25; day <= 31; ++day) {
    EXPECT_TRUE(Existe("vantiso-2024-05-" + std::to_string(day) + ".log")) << day;
  }
  // The next day's file pushes the 25th out.
  Agora = At(2024, 6, 1);
  log->Append("amanhã", false);
  EXPECT_FALSE(Existe("vantiso-2024-05-25.log"));
  EXPECT_TRUE(Existe("vantiso-2024-05-26.log"));
  EXPECT_TRUE(Existe("vantiso-2024-06-01.log"));

  for (const std::string& nome : alheios) EXPECT_TRUE(Existe(nome)) << nome;
  EXPECT_TRUE(Existe("vantiso-2024-05-02.log"));
}

TEST_F(TLogFileTest, AFullDayEndsWithOneNoticeAndTheNextDayGoesOn) {
  // A file left nearly full by an earlier run of the same day.
  std::filesystem::create_directories(PathFromUtf8(Pasta));
  const std::string hoje = WithTrailingSlash(Pasta) + "vantiso-2024-05-31.log";
  // The log takes its starting size from the file, so 3000 bytes remain. A long line takes at
  // least 1022: two of them and the notice fit, but three need 3066.
  WriteWholeFile(hoje, std::string(TLogFile::kMaxBytesPerDay - 3000, 'a'));

  auto log = Criar();
  const std::string longa(1000, 'b');
  // The number at the end tells the lines apart: "1" marks the second, "2" the third.
  for (int i = 0; i < 5; ++i) log->Append(longa + std::to_string(i), false);
  log->Append("ainda hoje", true);

  const std::string texto = Ler("vantiso-2024-05-31.log");
  EXPECT_LE(texto.size(), TLogFile::kMaxBytesPerDay);
  // Two long lines fit; the third finds room only for the notice, which is the file's last line.
  EXPECT_NE(texto.find(longa + "1"), std::string::npos);
  EXPECT_EQ(texto.find(longa + "2"), std::string::npos);
  const std::string aviso = std::string(TLogFile::kLimitNotice) + kTextLineEnd;
  ASSERT_GE(texto.size(), aviso.size());
  EXPECT_EQ(texto.substr(texto.size() - aviso.size()), aviso);
  // The first and last occurrence being the same place proves that there is just one notice.
  EXPECT_EQ(texto.find(TLogFile::kLimitNotice), texto.rfind(TLogFile::kLimitNotice));
  EXPECT_EQ(texto.find("ainda hoje"), std::string::npos);

  Agora = At(2024, 6, 1);
  log->Append("amanhã", false);
  EXPECT_NE(Ler("vantiso-2024-06-01.log").find(" - amanhã"), std::string::npos);
  // Reaching the limit is told in the file only, not through the reporter.
  EXPECT_TRUE(Falhas.Lines().empty());
}

TEST_F(TLogFileTest, AFolderThatCannotBeMadeIsReportedOnceADayAndNothingElseHappens) {
  TTempDir dir;
  // A file stands where a folder on the way should be (root, who may write anywhere, too).
  const std::string pasta = dir.File("ocupado") + kPathSeparator + "logs";
  auto log = Criar(pasta);
  // The day is marked as begun before its folder is tried, so the second and third lines neither
  // retry nor report.
  for (int i = 0; i < 3; ++i) log->Append("linha " + std::to_string(i), i == 1);
  ASSERT_EQ(Falhas.Lines().size(), 1u);
  EXPECT_TRUE(Falhas.Lines()[0].IsError);
  EXPECT_NE(Falhas.Lines()[0].Msg.find(pasta), std::string::npos) << Falhas.Lines()[0].Msg;

  // Each day tries again, and says so again when it fails.
  Agora = At(2024, 6, 1);
  log->Append("amanhã", false);
  log->Append("amanhã de novo", false);
  EXPECT_EQ(Falhas.Lines().size(), 2u);
}

TEST_F(TLogFileTest, LinesFromManyThreadsArriveWholeAndEveryOne) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  auto log = Criar();
  {
    // Leaving this block joins the jthreads, so all lines are written before the file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        const std::string linha = std::to_string(t) + ' ' + std::string(200, 'x');
        // Marking every seventh line as an error varies the lengths. All 2000 lines come to under
        // half a megabyte, far below the day's limit.
        for (int i = 0; i < kLines; ++i) log->Append(linha, i % 7 == 0);
      });
    }
  }
  const std::string texto = Ler("vantiso-2024-05-31.log");
  const std::string fim = kTextLineEnd;
  std::size_t linhas = 0;
  for (std::size_t at = 0; at < texto.size(); ++linhas) {
    const std::size_t end = texto.find(fim, at);
    // Must stop the test: with no line end found, the position computed below would be
    // meaningless.
    ASSERT_NE(end, std::string::npos);
    const std::string linha = texto.substr(at, end - at);
    EXPECT_EQ(linha.rfind("2024-05-31 ", 0), 0u) << linha;
    // 201 is the blank and the 200 x's; a line cut or mixed with another would not end so.
    EXPECT_EQ(linha.substr(linha.size() - 201), " " + std::string(200, 'x')) << linha;
    at = end + fim.size();
  }
  EXPECT_EQ(linhas, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace vantiso
