#include "platform/firebird/fb_field_names.h"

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
    const std::string suffix = "_" + std::to_string(next);
    if (FTaken.insert(base + suffix).second) {
      ++next;
      return AName + suffix;
    }
  }
}

}  // namespace vantiso
