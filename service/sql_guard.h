// The read-only statement policy: a statement may run only if, once its comments are removed, it
// begins with SELECT, holds none of the forbidden keywords anywhere, and holds no semicolon. A
// pure function of its argument; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantiso {

// Empty when the statement is accepted; otherwise the refusal's log line.
std::optional<std::string> CheckReadOnlySelect(std::string_view ASql);

}  // namespace vantiso
