#include "shell/win32/edit_log_view.h"

#include "platform/os/windows_text.h"

namespace vantiso::win32 {

std::wstring EditTextFromLines(const std::string& AText) {
  const std::wstring wide = WideFromUtf8(AText);
  std::wstring text;
  text.reserve(wide.size() + wide.size() / 32);
  for (wchar_t c : wide) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  return text;
}

void TEditLogView::Attach(HWND AEdit) {
  FEdit = AEdit;
  // 0 lifts the limit to the largest a multi-line EDIT takes.
  SendMessageW(FEdit, EM_SETLIMITTEXT, 0, 0);
}

int TEditLogView::TextLength() const { return GetWindowTextLengthW(FEdit); }

int TEditLogView::LineCount() const {
  // An empty EDIT still reports one line.
  if (TextLength() == 0) return 0;
  return static_cast<int>(SendMessageW(FEdit, EM_GETLINECOUNT, 0, 0));
}

void TEditLogView::AppendLines(const std::string& AText) {
  const int length = TextLength();
  std::wstring text = EditTextFromLines(AText);
  if (length > 0) text.insert(0, L"\r\n");
  SendMessageW(FEdit, EM_SETSEL, length, length);
  SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TEditLogView::DeleteFirstLines(int ACount) {
  if (ACount <= 0) return;
  if (ACount >= LineCount()) {
    SetWindowTextW(FEdit, L"");
    return;
  }
  // The first character of line ACount: the removed span takes the line breaks with it.
  const LRESULT end = SendMessageW(FEdit, EM_LINEINDEX, ACount, 0);
  if (end <= 0) return;
  SendMessageW(FEdit, EM_SETSEL, 0, end);
  SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

void TEditLogView::BeginUpdate() {
  if (FUpdates++ == 0) SendMessageW(FEdit, WM_SETREDRAW, FALSE, 0);
}

void TEditLogView::EndUpdate() {
  if (FUpdates == 0 || --FUpdates > 0) return;
  SendMessageW(FEdit, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(FEdit, nullptr, TRUE);
}

bool TEditLogView::IsVisible() const {
  return (GetWindowLongPtrW(FEdit, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TEditLogView::ScrollToEnd() {
  // The caret goes to the start of the last line first, so the scroll also brings the view back
  // to the lines' beginnings; then to the very end, which EM_SETSEL does without scrolling.
  const int lines = LineCount();
  if (lines > 0) {
    const LRESULT lastLine = SendMessageW(FEdit, EM_LINEINDEX, lines - 1, 0);
    SendMessageW(FEdit, EM_SETSEL, lastLine, lastLine);
    SendMessageW(FEdit, EM_SCROLLCARET, 0, 0);
  }
  const int length = TextLength();
  SendMessageW(FEdit, EM_SETSEL, length, length);
}

}  // namespace vantiso::win32
