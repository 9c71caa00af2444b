#include "shell/log_feed.h"

#include <exception>
#include <iterator>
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

std::string AsDisplayedText(const std::string& ALine) {
  std::string text;
  text.reserve(ALine.size());
  for (std::size_t i = 0; i < ALine.size(); ++i) {
    if (ALine[i] == '\r') {
      text += '\n';
      if (i + 1 < ALine.size() && ALine[i + 1] == '\n') ++i;
    } else {
      text += ALine[i];
    }
  }
  return text;
}

namespace {

// One update of the view: it is redrawn once, when this ends, on every path.
class TViewUpdate {
 public:
  explicit TViewUpdate(TLogView& AView) : FView(AView) { FView.BeginUpdate(); }
  ~TViewUpdate() { FView.EndUpdate(); }
  TViewUpdate(const TViewUpdate&) = delete;
  TViewUpdate& operator=(const TViewUpdate&) = delete;

 private:
  TLogView& FView;
};

}  // namespace

void DescarregarLog(TLogPendente* ALista, TLogView& AView) {
  if (ALista == nullptr) return;
  std::vector<std::string> lines = ALista->TakeAll();
  if (lines.empty()) return;

  // Only the newest lines of a large batch can survive the view's bound; skip the rest early.
  std::size_t first = 0;
  if (lines.size() > static_cast<std::size_t>(kMaxViewLines)) first = lines.size() - kMaxViewLines;

  std::string added;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) added += '\n';
    added += AsDisplayedText(lines[i]);
  }

  {
    TViewUpdate update(AView);
    AView.AppendLines(added);
    const int excess = AView.LineCount() - kMaxViewLines;
    if (excess > 0) AView.DeleteFirstLines(excess);
  }

  if (AView.IsVisible()) AView.ScrollToEnd();
}

}  // namespace vantiso
