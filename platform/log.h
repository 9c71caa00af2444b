// TLogProc receives every log line of the service: the bare message and whether it is an error
// (the receiver adds the time). Called on the thread that logs, from many threads at once; a
// receiver must be safe for that and outlive whatever logs to it. An empty one drops the lines.
#pragma once

#include <functional>
#include <string>

namespace vantiso {

using TLogProc = std::function<void(const std::string& AMsg, bool AIsError)>;

}  // namespace vantiso
