// Changing one value of the settings file on disk while keeping every other line as the user wrote
// it; the text itself is changed by WithIniValue, with the settings reader's rules. Stateless;
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantiso {

// Writes AKey=AValue into the file AFileName by way of a temporary file renamed over it, so a
// crash leaves the old file or the new one. A new file and its folder are created readable by
// the owner alone; an existing file keeps its permissions. Throws TFailure on failure.
void WriteIniValue(const std::string& AFileName, std::string_view ASection, std::string_view AKey,
                   std::string_view AValue);

}  // namespace vantiso
