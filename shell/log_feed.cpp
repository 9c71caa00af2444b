#include "shell/log_feed.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>
#include <utility>

#include "platform/os/log_line.h"

namespace vantiso {

void TLogPendente::Append(std::string ALine) {
  std::lock_guard<std::mutex> lock(FLock);
  FLines.push_back(std::move(ALine));
  while (FLines.size() > kMaxLines) FLines.pop_front();
}

std::vector<std::string> TLogPendente::TakeAll() {
  std::deque<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Swapping with an empty deque both empties the list and hands its storage to `taken`, which
    // frees it on return; the lock is not held while the view changes.
    taken.swap(FLines);
  }
  return std::vector<std::string>(std::make_move_iterator(taken.begin()),
                                  std::make_move_iterator(taken.end()));
}

void RegistrarLog(TLogPendente* ALista, const std::string& AMsg, bool AIsError) {
  if (ALista == nullptr) return;
  try {
    // Formatted before the lock, so the lock is held for the append alone.
    ALista->Append(FormatLogLine(AMsg, AIsError));
  } catch (const std::exception&) {
    // Logging runs inside every request; running out of memory here must not fail the request.
  }
}

namespace {

// The view shows "\r\n", a lone "\r" and a lone "\n" each as one line break, as a Windows text
// view does; QTextCursor would turn "\r\n" into two paragraph breaks.
QString AsDisplayedText(const std::string& ALine) {
  QString text = QString::fromUtf8(ALine.data(), static_cast<qsizetype>(ALine.size()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// One edit block: the document reports one change and the view repaints once. Ended on every path.
class TEditBlock {
 public:
  explicit TEditBlock(QTextCursor& ACursor) : FCursor(ACursor) { FCursor.beginEditBlock(); }
  ~TEditBlock() { FCursor.endEditBlock(); }
  TEditBlock(const TEditBlock&) = delete;
  TEditBlock& operator=(const TEditBlock&) = delete;

 private:
  QTextCursor& FCursor;
};

}  // namespace

void DescarregarLog(TLogPendente* ALista, QPlainTextEdit& AView) {
  if (ALista == nullptr) return;
  std::vector<std::string> lines = ALista->TakeAll();
  if (lines.empty()) return;

  // Only the newest lines of a large batch can survive the view's bound; skip the rest early.
  std::size_t first = 0;
  if (lines.size() > static_cast<std::size_t>(kMaxViewLines)) first = lines.size() - kMaxViewLines;

  QString added;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) added += QLatin1Char('\n');
    added += AsDisplayedText(lines[i]);
  }

  QTextDocument* document = AView.document();
  QTextCursor cursor(document);
  {
    TEditBlock block(cursor);
    cursor.movePosition(QTextCursor::End);
    // Every log line begins with its time stamp, so an empty document holds no line yet.
    if (!document->isEmpty()) cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(added);
    const int excess = document->blockCount() - kMaxViewLines;
    if (excess > 0) {
      cursor.movePosition(QTextCursor::Start);
      cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
  }

  if (AView.isVisible()) MostrarFimDoLog(AView);
}

void MostrarFimDoLog(QPlainTextEdit& AView) {
  AView.moveCursor(QTextCursor::End);
  AView.ensureCursorVisible();
  AView.horizontalScrollBar()->setValue(0);
}

}  // namespace vantiso
