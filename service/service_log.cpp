#include "service/service_log.h"

#include <utility>

#include "platform/text/text.h"

namespace vantiso {
namespace {

// Log lines carry text taken from requests (method, path, origin, database name, statement,
// failure messages that quote them): each line is written as one line of valid UTF-8 that no text
// view breaks or reorders, so that no request can write a line of its own into the log or the
// window's log view. The values themselves are cut where they are logged (CutForLog).
TLogProc OneLineLog(TLogProc AProc) {
  if (!AProc) return AProc;
  return [receiver = std::move(AProc)](const std::string& AMsg, bool AIsError) {
    receiver(EscapeControls(ValidUtf8(AMsg)), AIsError);
  };
}

}  // namespace

TServiceLog::TServiceLog(TLogProc AProc) : FProc(OneLineLog(std::move(AProc))) {}

void TServiceLog::Line(const std::string& AMsg, bool AIsError) const {
  if (FProc) FProc(AMsg, AIsError);
}

void TServiceLog::RequestFailure(const std::string& AMessage, const std::string& AKind) const {
  Line("Erro na requisição: " + AMessage + " (" + AKind + ")", true);
}

void TServiceLog::Security(const std::string& AMsg, const std::string& AAddress) {
  // Relaxed is enough: the counter is only ever read for display, never to order other memory.
  FBlockedRequests.fetch_add(1, std::memory_order_relaxed);
  Line("[SEGURANÇA] IP " + AAddress + " - " + AMsg, true);
}

}  // namespace vantiso
