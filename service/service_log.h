// TServiceLog is the service's one way into its log callback: every line leaves it as one line
// of valid UTF-8, and the security lines, each of which names one refused request, are counted
// as the blocked requests that the status document and the window show. Safe from many threads
// (the callback must be, see TLogProc); constant after construction but for the count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log.h"

namespace vantiso {

// A failure's message in a log line is cut to this many bytes (CutForLog): it may quote a value
// from the request (a database name, a statement's literal) at any length. Values taken from a
// request themselves are cut to CutForLog's default of 200 bytes.
inline constexpr std::size_t kLoggedMessageBytes = 500;

class TServiceLog {
 public:
  // AProc may be empty (the lines are dropped); it must outlive this object.
  explicit TServiceLog(TLogProc AProc);
  TServiceLog(const TServiceLog&) = delete;
  TServiceLog& operator=(const TServiceLog&) = delete;

  void Line(const std::string& AMsg, bool AIsError = false) const;
  // "[SEGURANÇA] IP <address> - <message>" as an error, and one more blocked request.
  void Security(const std::string& AMsg, const std::string& AAddress);
  // One more blocked request whose line is not written (TRefusalLog).
  void CountBlocked() { FBlockedRequests.fetch_add(1, std::memory_order_relaxed); }
  // "Erro na requisição: <message> (<kind>)" as an error: a request answered with a failure.
  // AMessage as it may be logged (cut, values left out).
  void RequestFailure(const std::string& AMessage, const std::string& AKind) const;
  int32_t BlockedRequests() const { return FBlockedRequests.load(std::memory_order_relaxed); }

  // The callback with the one-line rule applied, for the parts that log on their own (catalogue,
  // connection cache, listener).
  const TLogProc& Proc() const { return FProc; }

 private:
  const TLogProc FProc;
  std::atomic<int32_t> FBlockedRequests{0};
};

}  // namespace vantiso
