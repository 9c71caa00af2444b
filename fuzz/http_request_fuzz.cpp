// libFuzzer target for the HTTP request parser: the bytes a client may send, without sockets. Each
// input is parsed whole and in two pieces (split where the input's first two bytes say, as the
// network may cut it); besides the sanitizers' findings, both ways must reach the same verdict and
// the same request, and ParseRequest must agree with them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/http/http_request_parser.h"

namespace {

using vantiso::THttpRequest;
using vantiso::THttpRequestParser;
using TState = THttpRequestParser::TState;

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

bool SameRequest(const THttpRequest& A, const THttpRequest& B) {
  return A.Method == B.Method && A.Path == B.Path && A.Headers == B.Headers &&
         A.HasBody == B.HasBody && A.Body == B.Body && A.RemoteAddress == B.RemoteAddress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize < 2) return 0;
  const std::string_view Input(reinterpret_cast<const char*>(AData) + 2, ASize - 2);
  const std::size_t Split = (std::size_t{AData[0]} << 8 | AData[1]) % (Input.size() + 1);

  THttpRequestParser Whole;
  const TState State = Whole.Feed(Input);
  THttpRequestParser Pieces;
  Pieces.Feed(Input.substr(0, Split));
  Pieces.Feed(Input.substr(Split));

  // Where the input is cut may change when a malformed request is noticed: an unfinished header is
  // checked line by line when it arrives whole, but only once it is complete when it trickles in,
  // so one way may still need more where the other has refused. A request read whole one way must
  // be read the same the other way, and two refusals must agree. (Past the header limit, a line
  // still unfinished when a piece ends is refused where the whole input would be read on; inputs
  // that long are left out.)
  if (Input.size() < THttpRequestParser::kHeaderLimit) {
    Check((Pieces.State() == TState::Done) == (State == TState::Done));
    if (Pieces.State() == TState::Refused && State == TState::Refused) {
      Check(Pieces.RefusalStatus() == Whole.RefusalStatus());
    }
  }
  const std::optional<THttpRequest> Parsed = vantiso::ParseRequest(Input, "10.0.0.1");
  Check(Parsed.has_value() == (State == TState::Done));

  if (State == TState::Refused) {
    const int Status = Whole.RefusalStatus();
    Check(Status == 400 || Status == 413 || Status == 431);
  }
  if (State != TState::Done || Pieces.State() != TState::Done) return 0;
  Check(!Whole.AwaitsContinue());
  Check(Whole.IsHead() == Pieces.IsHead());
  Check(Whole.InputRemains() == Pieces.InputRemains());
  const THttpRequest Request = Whole.TakeRequest("10.0.0.1");
  Check(SameRequest(Request, Pieces.TakeRequest("10.0.0.1")));
  Check(SameRequest(Request, *Parsed));
  // HEAD is never overridden (only POST is), so the request line and the method agree on it.
  Check(!Whole.IsHead() || Request.Method == "HEAD");
  // The path is the target up to its first "?".
  Check(Request.Path.find('?') == std::string::npos);
  Check(Request.HasBody == !Request.Body.empty());
  return 0;
}
