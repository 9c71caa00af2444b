// The log view as a QPlainTextEdit: the Qt drawing of the log feed's TLogView. User-interface
// thread only.
#pragma once

#include "shell/log_feed.h"

class QPlainTextEdit;

namespace vantiso {

class TLogViewQt : public TLogView {
 public:
  explicit TLogViewQt(QPlainTextEdit& AView) : FView(AView) {}

  int LineCount() const override;
  void AppendLines(const std::string& AText) override;
  void DeleteFirstLines(int ACount) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  bool IsVisible() const override;
  void ScrollToEnd() override;

 private:
  QPlainTextEdit& FView;
  int FUpdates = 0;
};

// The flush into a QPlainTextEdit.
void DescarregarLog(TLogPendente* ALista, QPlainTextEdit& AView);

// Puts the caret at the end of AView's text and its last line in view, with the view's left edge
// at the lines' beginnings: a last line wider than the view must not scroll the time stamps of
// every line out of sight.
void MostrarFimDoLog(QPlainTextEdit& AView);

}  // namespace vantiso
