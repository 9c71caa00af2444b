#include "platform/firebird/fb_field_names.h"

#include <utility>

#include "platform/text/text.h"

namespace vantiso {

std::string TFbFieldNames::Add(std::string AName) {
  const std::string upper = AsciiUpper(AName);
  if (FTaken.insert(upper).second) return AName;
  // A key the search finds taken is a name, "_" and digits, and that name is what comes before
  // its last "_": each key holds up the search of one name only, and only once, since the search
  // resumes past it. So all searches of a result together take linear time.
  auto& [base, next] = *FNextSuffix.try_emplace(upper, 1u).first;
  for (;; ++next) {
    // Appended, not concatenated: GCC 12 warns of an overlapping copy in "_" + std::to_string(…)
    // where there is none (-Wrestrict, a known false positive under mingw-w64).
    std::string suffix(1, '_');
    suffix.append(std::to_string(next));
    std::string key = base;
    key.append(suffix);
    if (FTaken.insert(std::move(key)).second) {
      ++next;
      return AName + suffix;
    }
  }
}

}  // namespace vantiso
