// The policy's comment removal as it was first written, deletion by deletion: quadratic, kept
// only as the reference that the guard's test and fuzz target hold the one-pass version to. Test
// code; no library includes it.
#pragma once

#include <string>
#include <string_view>

namespace vantiso::testing {

inline std::string StripCommentsByDeletion(std::string_view ASql) {
  std::string text(ASql);
  const size_t dashes = text.find("--");
  if (dashes != std::string::npos) text.erase(dashes);
  for (size_t opener = text.find("/*"); opener != std::string::npos; opener = text.find("/*")) {
    const size_t closer = text.find("*/");
    if (closer != std::string::npos && closer > opener) {
      text.erase(opener, closer + 2 - opener);
    } else {
      text.erase(opener);
    }
  }
  return text;
}

}  // namespace vantiso::testing
