// The log feed between the service and the window: a receiver that stamps each line and queues it
// in a bounded pending list, and a flush that moves the queued lines into the log view.
// TLogPendente may be used from any number of threads at once; DescarregarLog touches a widget and
// belongs to the user-interface thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class QPlainTextEdit;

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

// The receiver: stamps AMsg ("hh:nn:ss - ", "[ERRO] " for errors) and queues it. A null list drops
// the line; the caller's pointer to the list is read without a lock, so the list must outlive
// every thread that may log.
void RegistrarLog(TLogPendente* ALista, const std::string& AMsg, bool AIsError);

// The flush: moves every queued line into AView in one update, keeps the view at kMaxViewLines
// and, when the view is visible, puts the caret at the end. Does nothing at all when nothing is
// queued, so the user's scroll position stays.
void DescarregarLog(TLogPendente* ALista, QPlainTextEdit& AView);

// Puts the caret at the end of AView's text and its last line in view, with the view's left edge
// at the lines' beginnings: a last line wider than the view must not scroll the time stamps of
// every line out of sight.
void MostrarFimDoLog(QPlainTextEdit& AView);

}  // namespace vantiso
