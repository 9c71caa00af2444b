// Changing one value of the settings file while keeping every other line as the user wrote it.
// The section and key are found by the rules the settings reader uses (names trimmed, matched
// without regard to case, the first occurrence wins). Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantiso {

// AText with AKey=AValue in ASection: the key's first line in the section's first occurrence is
// replaced; a missing key is added after the section's last entry; a missing section is added at
// the end. New lines use the text's own line ending ("\r\n" when its first break is one).
std::string WithIniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                         std::string_view AValue);

// Writes AKey=AValue into the file AFileName by way of a temporary file renamed over it, so a
// crash leaves the old file or the new one. A new file and its folder are created readable by
// the owner alone; an existing file keeps its permissions. Throws TFailure on failure.
void WriteIniValue(const std::string& AFileName, std::string_view ASection, std::string_view AKey,
                   std::string_view AValue);

}  // namespace vantiso
