// The read-only statement policy: a statement may run only if, once its comments are removed, it
// begins with SELECT, holds none of the forbidden keywords anywhere, and holds no semicolon; and
// if, read as Firebird reads it, its first word is SELECT. CheckReadOnlySelect is a pure function
// of its argument, linear in its length; IsSafeSelect only adds the refusal's log line. Safe from
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace vantiso {

// The longest statement the service runs, in bytes of UTF-8. Firebird 3 takes statements of up
// to 10 MiB through the client interface the access layer uses, but only 64 KiB - 1 through the
// classic one and in the versions before it; report pages stay far below either, and the lower
// limit keeps what one request may cost small (the HTTP listener's body limit follows from it).
inline constexpr std::size_t kMaxStatementBytes = 65535;

// Empty when the statement is accepted; otherwise the refusal's log line.
std::optional<std::string> CheckReadOnlySelect(std::string_view ASql);

// CheckReadOnlySelect with the refusal's line logged, as an error, through ALog (may be empty);
// true when the statement is accepted.
bool IsSafeSelect(std::string_view ASql, const TLogProc& ALog);

// The text the policy's tests read: ASql up to its first "--" (that cuts the rest of the whole
// text, not just its line), then without its block comments, each found by taking the first
// "/*" of the text as it stands and deleting it through the first "*/" of the whole text, or to
// the end when that "*/" lies before it or there is none (so "/*/" is a whole comment). Done in
// one pass.
std::string StripPolicyComments(std::string_view ASql);

}  // namespace vantiso
