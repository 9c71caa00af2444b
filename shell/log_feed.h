// The log feed between the service and the window: a receiver that stamps each line and queues it
// in a bounded pending list, and a flush that moves the queued lines into the log view. The view
// itself belongs to a toolkit; the flush sees it only through TLogView.
// TLogPendente may be used from any number of threads at once; DescarregarLog and TLogView belong
// to the user-interface thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vantiso {

// Lines waiting for the next flush, oldest first, under a lock of their own.
class TLogPendente {
 public:
  // The oldest lines go when more than this many wait: a hidden window never stops the service.
  static constexpr std::size_t kMaxLines = 2000;

  void Append(std::string ALine);
  // Everything queued, in order; the list is left empty and gives its storage back.
  std::vector<std::string> TakeAll();

 private:
  std::mutex FLock;
  std::deque<std::string> FLines;  // guarded by FLock
};

// The view never holds more lines than this (a line as displayed: an embedded line break makes
// two); a single flush shows at most this many of its newest lines.
inline constexpr int kMaxViewLines = 500;

// The read-only text view as the flush uses it: a toolkit's multi-line control, drawn by the
// front. Lines are counted as displayed; text crosses as UTF-8 with "\n" between lines.
class TLogView {
 public:
  virtual ~TLogView() = default;
  virtual int LineCount() const = 0;  // 0 for an empty view
  // Adds AText (one or more lines, "\n" between them) as new lines after the last one. A message
  // that ends in a line break ends AText with "\n": its last line is then an empty one.
  virtual void AppendLines(const std::string& AText) = 0;
  virtual void DeleteFirstLines(int ACount) = 0;
  // Between the two, the view is not redrawn; EndUpdate redraws it once.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual bool IsVisible() const = 0;
  // The caret at the very end of the text, scrolled into view, with the lines' beginnings in
  // sight.
  virtual void ScrollToEnd() = 0;
};

// The receiver: stamps AMsg ("hh:nn:ss - ", "[ERRO] " for errors) and queues it. A null list drops
// the line; the caller's pointer to the list is read without a lock, so the list must outlive
// every thread that may log.
void RegistrarLog(TLogPendente* ALista, const std::string& AMsg, bool AIsError);

// The text of one log line as the view shows it: "\r\n", a lone "\r" and a lone "\n" each one
// line break, written "\n", as a Windows text view shows them.
std::string AsDisplayedText(const std::string& ALine);

// The flush: moves every queued line into AView in one update, keeps the view at kMaxViewLines
// and, when the view is visible, puts the caret at the end. Does nothing at all when nothing is
// queued, so the user's scroll position stays.
void DescarregarLog(TLogPendente* ALista, TLogView& AView);

}  // namespace vantiso
