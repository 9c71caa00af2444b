// MemoLog as the log feed's flush sees it: a read-only multi-line EDIT control without word wrap,
// lines separated by CRLF. The window owns the control; this only talks to it. User-interface
// thread only.
#pragma once

#include <windows.h>

#include <string>

#include "shell/log_feed.h"

namespace vantiso::win32 {

class TEditLogView final : public TLogView {
 public:
  TEditLogView() = default;
  // Lifts the EDIT's text limit: its default of 32K characters holds far fewer than the view's
  // 500 lines.
  void Attach(HWND AEdit);

  int LineCount() const override;
  void AppendLines(const std::string& AText) override;
  void DeleteFirstLines(int ACount) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  // The control's own visibility, whether or not its window is shown.
  bool IsVisible() const override;
  void ScrollToEnd() override;

 private:
  int TextLength() const;

  HWND FEdit = nullptr;
  int FUpdates = 0;  // nested BeginUpdate calls
};

// AText with each "\n" written as the EDIT's line break "\r\n".
std::wstring EditTextFromLines(const std::string& AText);

}  // namespace vantiso::win32
