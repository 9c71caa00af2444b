/*
 * Feeds lines into a pending list, flushes them into a real QPlainTextEdit and reads back the
 * text, the caret and the scroll bars. Lines enter through RegistrarLog, which adds the time stamp
 * and the error mark, or through Append, which takes a line as given and so lets a test compare it
 * whole. DescarregarLog then empties the list into the view; some tests call TakeAll instead to
 * look at the list itself. Each test builds its own list or view, so none depends on the order in
 * which they run.
 */
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <string>

#include "platform/os/system.h"
#include "shell/qt/log_view.h"

namespace vantiso {
namespace {

std::string Line(int AIndex) { return "line " + std::to_string(AIndex); }

// The view's lines as displayed.
QStringList ViewLines(const QPlainTextEdit& AView) {
  // An empty view gives a list of one empty string, not an empty list, because split keeps empty
  // parts.
  return AView.toPlainText().split(QLatin1Char('\n'));
}

// The message part of a displayed line: what follows "hh:nn:ss - ".
QString MessageOf(const QString& ALine) { return ALine.section(QStringLiteral(" - "), 1); }

}  // namespace

class TLogFeedTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this table with lineFormat by its "_data" suffix and runs that slot once per
  // row.
  void lineFormat_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("expectedTail");
    QTest::newRow("information") << "Servidor ok" << false << " - Servidor ok";
    QTest::newRow("error") << "falhou" << true << " - [ERRO] falhou";
    QTest::newRow("error_empty_message") << "" << true << " - [ERRO] ";
    // The separator's own blank and the message's two leading ones make three blanks after the
    // dash: nothing is trimmed.
    QTest::newRow("blanks_kept") << "  a  " << false << " -   a  ";
  }

  void lineFormat() {
    QFETCH(QString, message);
    QFETCH(bool, isError);
    QFETCH(QString, expectedTail);
    TLogPendente list;
    RegistrarLog(&list, message.toStdString(), isError);
    const auto lines = list.TakeAll();
    QCOMPARE(lines.size(), std::size_t{1});
    const QString line = QString::fromStdString(lines[0]);
    // The separator is asked for rather than fixed as ":", and escaped below because one such as
    // "." has a meaning of its own in a pattern.
    const QString sep = QString::fromStdString(TimeSeparator());
    // hh, separator, nn, separator, ss: two digits each.
    const QRegularExpression stamp(
        QStringLiteral("^\\d\\d%1\\d\\d%1\\d\\d").arg(QRegularExpression::escape(sep)));
    QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // Cutting by the matched length leaves the remainder to be compared exactly, so a stray
    // character between stamp and message would fail.
    QCOMPARE(line.mid(stamp.match(line).capturedLength()), expectedTail);
  }

  void pendingListKeepsTheNewest2000AndGivesStorageBack() {
    TLogPendente list;
    for (int i = 1; i <= 2001; ++i) list.Append(Line(i));
    auto taken = list.TakeAll();
    QCOMPARE(taken.size(), std::size_t{2000});
    QCOMPARE(taken.front(), Line(2));  // the 1st went on the 2001st append
    QCOMPARE(taken.back(), Line(2001));
    // Taking the lines also removes them, so a second call finds nothing.
    QVERIFY(list.TakeAll().empty());
  }

  void flushShowsTheNewest500OfABatch_data() {
    QTest::addColumn<int>("logged");
    QTest::addColumn<int>("firstShown");
    QTest::addColumn<int>("lastShown");
    QTest::newRow("batch_of_500_whole") << 500 << 1 << 500;
    QTest::newRow("batch_of_501_skips_oldest") << 501 << 2 << 501;
    QTest::newRow("2001_between_ticks") << 2001 << 1502 << 2001;
    QTest::newRow("batch_of_3") << 3 << 1 << 3;
  }

  void flushShowsTheNewest500OfABatch() {
    QFETCH(int, logged);
    QFETCH(int, firstShown);
    QFETCH(int, lastShown);
    TLogPendente list;
    QPlainTextEdit view;
    for (int i = 1; i <= logged; ++i) RegistrarLog(&list, Line(i), false);
    DescarregarLog(&list, view);
    const QStringList lines = ViewLines(view);
    QCOMPARE(lines.size(), lastShown - firstShown + 1);
    QCOMPARE(MessageOf(lines.first()), QString::fromStdString(Line(firstShown)));
    QCOMPARE(MessageOf(lines.last()), QString::fromStdString(Line(lastShown)));
    QVERIFY(list.TakeAll().empty());
  }

  void fullViewReceivingThreeDropsItsThreeOldest() {
    TLogPendente list;
    QPlainTextEdit view;
    for (int i = 1; i <= 500; ++i) list.Append(Line(i));
    DescarregarLog(&list, view);
    for (int i = 501; i <= 503; ++i) list.Append(Line(i));
    DescarregarLog(&list, view);
    const QStringList lines = ViewLines(view);
    QCOMPARE(lines.size(), 500);
    QCOMPARE(lines.first(), QString::fromStdString(Line(4)));
    QCOMPARE(lines.last(), QString::fromStdString(Line(503)));
    QCOMPARE(view.document()->blockCount(), 500);
  }

  void embeddedLineBreaksCountAsViewLines() {
    TLogPendente list;
    QPlainTextEdit view;
    for (int i = 1; i <= 499; ++i) list.Append(Line(i));
    // Each of these two entries takes two view lines, so 499 + 2 + 2 = 503. Counting entries
    // instead would give 501 and drop only one line.
    list.Append("first\nsecond");
    list.Append("third\r\nfourth");
    DescarregarLog(&list, view);
    // 503 displayed lines: the three oldest go.
    const QStringList lines = ViewLines(view);
    QCOMPARE(lines.size(), 500);
    QCOMPARE(lines.first(), QString::fromStdString(Line(4)));
    QCOMPARE(lines.mid(496), (QStringList{"first", "second", "third", "fourth"}));
  }

  void tickWithNothingPendingLeavesViewAndCaretAlone() {
    TLogPendente list;
    QPlainTextEdit view;
    // Small enough that 200 lines overflow it; without a scroll range the scroll bar checks would
    // prove nothing.
    view.resize(300, 100);
    view.show();
    for (int i = 1; i <= 200; ++i) list.Append(Line(i));
    DescarregarLog(&list, view);
    // A visible view follows the newest line.
    QCOMPARE(view.textCursor().position(), view.document()->characterCount() - 1);
    QVERIFY(view.verticalScrollBar()->value() > 0);

    // The user scrolls to the top; an empty tick must not move anything.
    view.moveCursor(QTextCursor::Start);
    view.verticalScrollBar()->setValue(0);
    // The revision number grows with each edit of the document, so it also reveals an edit that
    // leaves the text looking the same.
    const int revisions = view.document()->revision();
    DescarregarLog(&list, view);
    QCOMPARE(view.textCursor().position(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QCOMPARE(view.document()->revision(), revisions);

    // A tick with lines moves the caret to the end again.
    list.Append("new");
    DescarregarLog(&list, view);
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less.
    QCOMPARE(view.textCursor().position(), view.document()->characterCount() - 1);
  }

  void followingTheNewestLineKeepsTheTimeStampsInSight() {
    TLogPendente list;
    QPlainTextEdit view;
    // With wrapping on, the long line would be folded to the view's width and there would be
    // nothing to scroll sideways.
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.resize(300, 100);
    view.show();
    RegistrarLog(&list, "short", false);
    RegistrarLog(&list, std::string(400, 'x'), false);  // far wider than the view
    DescarregarLog(&list, view);
    QCOMPARE(view.textCursor().position(), view.document()->characterCount() - 1);
    // Proves that the long line does overflow; otherwise the zero checked next would hold whatever
    // the flush did.
    QVERIFY(view.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(view.horizontalScrollBar()->value(), 0);
  }

  void hiddenViewIsFilledButNotScrolled() {
    TLogPendente list;
    QPlainTextEdit view;  // never shown
    list.Append(Line(0));
    DescarregarLog(&list, view);
    // The first flush inserted at the caret of an empty document and pushed it along, so it is put
    // back to 0 before the flush under test.
    view.moveCursor(QTextCursor::Start);
    for (int i = 1; i <= 10; ++i) list.Append(Line(i));
    DescarregarLog(&list, view);
    QCOMPARE(ViewLines(view).size(), 11);
    QCOMPARE(view.textCursor().position(), 0);
  }

  // Both calls accept a null list: logging does nothing and flushing leaves the view as it was.
  void noListDropsTheLine() {
    QPlainTextEdit view;
    RegistrarLog(nullptr, "dropped", true);
    DescarregarLog(nullptr, view);
    QVERIFY(view.toPlainText().isEmpty());
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TLogFeedTest)
#include "log_feed_test.moc"
