/*
 * Drives the log feed without a toolkit: lines are queued through TLogPendente or RegistrarLog,
 * DescarregarLog moves them into a fake view, and the tests compare the lines the view then holds
 * and the calls it received. The fake also checks the view's contract on each change, so a flush
 * that breaks it fails the test that ran it. Lists and views are local to each test, and
 * everything runs on one thread, which is why exact call sequences can be expected.
 */
#include "shell/log_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/system.h"

namespace vantiso {
namespace {

// Numbered text, so a line found in the view tells which append it came from.
std::string Line(int AIndex) { return "line " + std::to_string(AIndex); }

// The message part of a stamped line: what follows "hh:nn:ss - ".
std::string MessageOf(const std::string& ALine) {
  // Cuts at the first " - " only, so a message holding the same characters stays whole: "12:00:00
  // - a - b" gives "a - b".
  const std::size_t at = ALine.find(" - ");
  return at == std::string::npos ? ALine : ALine.substr(at + 3);
}

// A view that keeps its lines and the calls that change it, and holds the flush to the view's
// rules: text added inside an update only, never empty, never ending in a line break, with "\n"
// alone between lines.
class TFakeView : public TLogView {
 public:
  // One element per displayed line, not per logged entry: an entry with one line break takes two.
  std::vector<std::string> Lines;
  // "begin", "append", "delete <n>", "end", "scroll", in order.
  std::vector<std::string> Calls;
  bool Visible = false;
  // Makes AppendLines throw after recording its call and before adding a line.
  bool FailAppend = false;

  int LineCount() const override { return static_cast<int>(Lines.size()); }

  void AppendLines(const std::string& AText) override {
    Calls.push_back("append");
    // Exactly 1, so a nested update fails as well as a missing one. The call is recorded first,
    // which keeps it in the sequence even when the append throws.
    EXPECT_EQ(FDepth, 1) << "lines added outside an update";
    EXPECT_FALSE(AText.empty());
    EXPECT_EQ(AText.find('\r'), std::string::npos) << "a carriage return reached the view";
    if (FailAppend) throw std::runtime_error("the view refused the text");
    std::size_t start = 0;
    // The piece after the last break is pushed even when empty, so "a\n" becomes "a" and "". On
    // the last pass the length is npos less start, which substr cuts to the rest of the text.
    for (;;) {
      const std::size_t at = AText.find('\n', start);
      Lines.push_back(AText.substr(start, at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  }

  void DeleteFirstLines(int ACount) override {
    Calls.push_back("delete " + std::to_string(ACount));
    EXPECT_EQ(FDepth, 1) << "lines deleted outside an update";
    // Fatal checks, because erasing past the end of the vector would be undefined behaviour. They
    // leave this method only; the calling test runs on, marked as failed.
    ASSERT_GT(ACount, 0);
    ASSERT_LE(ACount, LineCount());
    Lines.erase(Lines.begin(), Lines.begin() + ACount);
  }

  void BeginUpdate() override {
    Calls.push_back("begin");
    ++FDepth;
  }
  void EndUpdate() override {
    Calls.push_back("end");
    --FDepth;
  }
  bool IsVisible() const override { return Visible; }
  void ScrollToEnd() override { Calls.push_back("scroll"); }

 private:
  // Begins less ends: 1 inside the flush's update, 0 outside it.
  int FDepth = 0;
};

TEST(LogFeed, LinesAreStampedWithTheTimeOfDay) {
  const struct {
    const char* Name;
    std::string Message;
    bool IsError;
    std::string Tail;
  } kCases[] = {
      {"information", "Servidor ok", false, " - Servidor ok"},
      {"error", "falhou", true, " - [ERRO] falhou"},
      {"error_empty_message", "", true, " - [ERRO] "},
      {"blanks_kept", "  a  ", false, " -   a  "},
      {"accented", "conexão", false, " - conexão"},
  };
  // Asked of the platform, because its length decides where the digits stand: with a one-byte
  // separator the stamp is 8 bytes long and its pairs start at 0, 3 and 6.
  const std::string separator = TimeSeparator();
  for (const auto& row : kCases) {
    TLogPendente list;
    RegistrarLog(&list, row.Message, row.IsError);
    const std::vector<std::string> lines = list.TakeAll();
    ASSERT_EQ(lines.size(), 1u) << row.Name;
    const std::string& line = lines[0];
    // hh, separator, nn, separator, ss: two digits each.
    const std::size_t stamp = 6 + 2 * separator.size();
    // Must be fatal: substr throws when its start lies beyond the end of a line that is too short.
    ASSERT_GE(line.size(), stamp) << row.Name << ": " << line;
    std::string digits;
    for (const std::size_t at : {std::size_t{0}, 2 + separator.size(), 4 + 2 * separator.size()}) {
      digits += line.substr(at, 2);
    }
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(),
                            [](unsigned char c) { return std::isdigit(c) != 0; }))
        << row.Name << ": " << line;
    EXPECT_EQ(line.substr(2, separator.size()), separator) << row.Name;
    EXPECT_EQ(line.substr(4 + separator.size(), separator.size()), separator) << row.Name;
    // Compared to the end of the line, so a trimmed blank, a lost accent or a missing "[ERRO] "
    // shows up here.
    EXPECT_EQ(line.substr(stamp), row.Tail) << row.Name;
  }
}

TEST(LogFeed, PendingListKeepsTheNewest2000AndEmptiesOnTaking) {
  TLogPendente list;
  for (int i = 1; i <= 2001; ++i) list.Append(Line(i));
  const std::vector<std::string> taken = list.TakeAll();
  ASSERT_EQ(taken.size(), TLogPendente::kMaxLines);
  // Pins the number itself; the check above would still pass if kMaxLines changed.
  EXPECT_EQ(taken.size(), 2000u);
  EXPECT_EQ(taken.front(), Line(2));  // the 1st went on the 2001st append
  EXPECT_EQ(taken.back(), Line(2001));
  EXPECT_TRUE(list.TakeAll().empty());
  // A list that has given its storage away must still take new lines.
  list.Append(Line(1));
  EXPECT_EQ(list.TakeAll(), std::vector<std::string>{Line(1)});
}

TEST(LogFeed, AFlushShowsTheNewest500OfItsBatch) {
  const struct {
    const char* Name;
    int Logged;
    int FirstShown;
    int LastShown;
  } kCases[] = {
      {"batch_of_3", 3, 1, 3},
      {"batch_of_500_whole", 500, 1, 500},
      {"batch_of_501_skips_oldest", 501, 2, 501},
      {"2001_between_ticks", 2001, 1502, 2001},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.Name);
    TLogPendente list;
    TFakeView view;
    for (int i = 1; i <= row.Logged; ++i) RegistrarLog(&list, Line(i), false);
    DescarregarLog(&list, view);
    ASSERT_EQ(view.LineCount(), row.LastShown - row.FirstShown + 1);
    EXPECT_EQ(MessageOf(view.Lines.front()), Line(row.FirstShown));
    EXPECT_EQ(MessageOf(view.Lines.back()), Line(row.LastShown));
    // One update with one addition, nothing appended only to be deleted again.
    EXPECT_EQ(view.Calls, (std::vector<std::string>{"begin", "append", "end"}));
    EXPECT_TRUE(list.TakeAll().empty());
  }
}

TEST(LogFeed, AFullViewReceivingThreeDropsItsThreeOldest) {
  TLogPendente list;
  TFakeView view;
  for (int i = 1; i <= 500; ++i) list.Append(Line(i));
  DescarregarLog(&list, view);
  view.Calls.clear();
  for (int i = 501; i <= 503; ++i) list.Append(Line(i));
  DescarregarLog(&list, view);
  ASSERT_EQ(view.LineCount(), 500);
  EXPECT_EQ(view.Lines.front(), Line(4));
  EXPECT_EQ(view.Lines.back(), Line(503));
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"begin", "append", "delete 3", "end"}));
}

TEST(LogFeed, EmbeddedLineBreaksCountAsViewLines) {
  TLogPendente list;
  TFakeView view;
  // 497 single lines and three entries of two lines are exactly 500 entries, so the flush skips
  // none of them. The excess of 3 appears only once the view counts 503 displayed lines.
  for (int i = 1; i <= 497; ++i) list.Append(Line(i));
  list.Append("first\nsecond");
  list.Append("third\r\nfourth");
  list.Append("fifth\rsixth");
  DescarregarLog(&list, view);
  // 503 displayed lines: the three oldest go.
  ASSERT_EQ(view.LineCount(), 500);
  EXPECT_EQ(view.Lines.front(), Line(4));
  EXPECT_EQ(std::vector<std::string>(view.Lines.end() - 6, view.Lines.end()),
            (std::vector<std::string>{"first", "second", "third", "fourth", "fifth", "sixth"}));

  // A batch of two-line entries fills the view with the newest 250 of them.
  for (int i = 1; i <= 600; ++i) list.Append(Line(i) + "\r\n" + Line(i) + " (cont.)");
  DescarregarLog(&list, view);
  ASSERT_EQ(view.LineCount(), 500);
  EXPECT_EQ(view.Lines.front(), Line(351));
  EXPECT_EQ(view.Lines.back(), Line(600) + " (cont.)");
}

TEST(LogFeed, AMessageEndingInALineBreakLeavesAnEmptyViewLine) {
  // As a text view shows such a message: its break ends the line, and the next line follows the
  // empty one.
  TLogPendente list;
  TFakeView view;
  list.Append("falhou\r\n");
  DescarregarLog(&list, view);
  EXPECT_EQ(view.Lines, (std::vector<std::string>{"falhou", ""}));
  // The new text must start a line of its own after the empty one, not fill the empty one.
  list.Append("depois");
  DescarregarLog(&list, view);
  EXPECT_EQ(view.Lines, (std::vector<std::string>{"falhou", "", "depois"}));
}

// Only "\r" followed by "\n" counts as a pair, so the reverse order gives two breaks. The rows
// ending in a break also cover the look-ahead at the last character, where there is no next one to
// read.
TEST(LogFeed, AsDisplayedTextMakesEveryLineBreakOneNewline) {
  const struct {
    const char* Name;
    std::string Line;
    std::string Shown;
  } kCases[] = {
      {"plain", "abc", "abc"},
      {"empty", "", ""},
      {"newline", "a\nb", "a\nb"},
      {"crlf", "a\r\nb", "a\nb"},
      {"lone_cr", "a\rb", "a\nb"},
      {"cr_before_crlf", "a\r\r\nb", "a\n\nb"},
      {"lf_then_cr_is_two", "a\n\rb", "a\n\nb"},
      {"crlf_twice", "a\r\n\r\nb", "a\n\nb"},
      {"crlf_at_the_end", "a\r\n", "a\n"},
      {"lone_cr_at_the_end", "a\r", "a\n"},
      {"accented_kept", "ação\r\nfim", "ação\nfim"},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(AsDisplayedText(row.Line), row.Shown) << row.Name;
  }
}

TEST(LogFeed, AnEmptyTickTouchesNothing) {
  TLogPendente list;
  TFakeView view;
  // The view must be visible here; a hidden one is not scrolled anyway, and the test would prove
  // nothing.
  view.Visible = true;
  for (int i = 1; i <= 200; ++i) list.Append(Line(i));
  DescarregarLog(&list, view);
  view.Calls.clear();
  // The user may have scrolled up to read: nothing may move while nothing came.
  DescarregarLog(&list, view);
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(view.Calls.empty()) << view.Calls.front();
  EXPECT_EQ(view.LineCount(), 200);
}

// A hidden view still receives its lines, only without the scroll. In the second half three
// flushes run but just two bring lines, so two whole sequences are expected, each with its scroll
// after the update has ended.
TEST(LogFeed, OnlyAVisibleViewIsScrolledOnceAfterEachFlushThatBroughtLines) {
  TLogPendente list;
  TFakeView view;  // hidden
  list.Append(Line(0));
  DescarregarLog(&list, view);
  for (int i = 1; i <= 10; ++i) list.Append(Line(i));
  DescarregarLog(&list, view);
  EXPECT_EQ(view.LineCount(), 11);
  EXPECT_EQ(std::count(view.Calls.begin(), view.Calls.end(), "scroll"), 0);

  view.Visible = true;
  view.Calls.clear();
  list.Append("new");
  DescarregarLog(&list, view);
  DescarregarLog(&list, view);  // nothing came
  list.Append("newer");
  DescarregarLog(&list, view);
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"begin", "append", "end", "scroll", "begin",
                                                  "append", "end", "scroll"}));
  EXPECT_EQ(view.Lines.back(), "newer");
}

// The flush ends its update from a destructor, which runs while the exception unwinds. Without
// that, a real view would stay frozen after one failed append.
TEST(LogFeed, UpdateEndsEvenWhenTheViewThrows) {
  TLogPendente list;
  TFakeView view;
  view.FailAppend = true;
  list.Append(Line(1));
  try {
    DescarregarLog(&list, view);
  } catch (const std::runtime_error&) {
    // Whether the failure goes on to the caller is the flush's choice; the update's end is not.
  }
  // Guards the begin() + 3 below, which needs three recorded calls.
  ASSERT_GE(view.Calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(view.Calls.begin(), view.Calls.begin() + 3),
            (std::vector<std::string>{"begin", "append", "end"}));
  // Equal counts also rule out a second end for the same update.
  EXPECT_EQ(std::count(view.Calls.begin(), view.Calls.end(), "begin"),
            std::count(view.Calls.begin(), view.Calls.end(), "end"));
}

// Both functions return on a null list before doing anything else, so neither the message nor the
// view is touched.
TEST(LogFeed, WithoutAListTheLineIsDroppedAndTheViewUntouched) {
  TFakeView view;
  RegistrarLog(nullptr, "dropped", true);
  DescarregarLog(nullptr, view);
  EXPECT_TRUE(view.Calls.empty());
  EXPECT_EQ(view.LineCount(), 0);
}

}  // namespace
}  // namespace vantiso
