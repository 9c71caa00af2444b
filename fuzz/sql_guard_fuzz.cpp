// Fuzz target: the statement guard on any bytes. Its one-pass comment removal must give exactly
// what the deletion algorithm gives, and judging must neither crash nor trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/sql_guard.h"
#include "testing/sql_guard_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view sql(reinterpret_cast<const char*>(AData), ASize);
  if (vantiso::StripPolicyComments(sql) != vantiso::testing::StripCommentsByDeletion(sql)) {
    std::abort();
  }
  const auto refusal = vantiso::CheckReadOnlySelect(sql);
  if (refusal && refusal->empty()) std::abort();
  return 0;
}
