/*
 * Draws the log on a QPlainTextEdit by editing its document through separate cursors, not through
 * the view's own caret. DescarregarLog wraps the widget in a short-lived TLogViewQt and hands it
 * to the overload that works on a TLogView. The text lives in the document; the wrapper keeps just
 * the depth of open updates.
 */
#include "shell/qt/log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vantiso {

int TLogViewQt::LineCount() const {
  // Every log line begins with its time stamp, so an empty document holds no line yet.
  const QTextDocument* document = FView.document();
  return document->isEmpty() ? 0 : document->blockCount();
}

void TLogViewQt::AppendLines(const std::string& AText) {
  QTextCursor cursor(FView.document());
  cursor.movePosition(QTextCursor::End);
  // The break goes before the new text, not after it: a trailing one would open an empty block
  // that LineCount counts.
  if (!FView.document()->isEmpty()) cursor.insertText(QStringLiteral("\n"));
  cursor.insertText(QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())));
}

void TLogViewQt::DeleteFirstLines(int ACount) {
  QTextDocument* document = FView.document();
  QTextCursor cursor(document);
  if (ACount >= document->blockCount()) {
    document->clear();
    return;
  }
  cursor.movePosition(QTextCursor::Start);
  // The selection ends where block ACount starts, so it takes the breaks too: with 3, blocks 0 to
  // 2 vanish and block 3 becomes the first.
  cursor.setPosition(document->findBlockByNumber(ACount).position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

// One edit block: the document reports one change and the view repaints once.
void TLogViewQt::BeginUpdate() {
  // Calls may nest; the outermost opens the edit block, which belongs to the document and so
  // outlives this temporary cursor.
  if (FUpdates++ == 0) QTextCursor(FView.document()).beginEditBlock();
}

void TLogViewQt::EndUpdate() {
  if (FUpdates > 0 && --FUpdates == 0) QTextCursor(FView.document()).endEditBlock();
}

bool TLogViewQt::IsVisible() const { return FView.isVisible(); }

void TLogViewQt::ScrollToEnd() { MostrarFimDoLog(FView); }

void DescarregarLog(TLogPendente* ALista, QPlainTextEdit& AView) {
  TLogViewQt view(AView);
  DescarregarLog(ALista, view);
}

void MostrarFimDoLog(QPlainTextEdit& AView) {
  AView.moveCursor(QTextCursor::End);
  AView.ensureCursorVisible();
  AView.horizontalScrollBar()->setValue(0);
}

}  // namespace vantiso
