// TFailure is the one failure type of the system: a message and the name of its kind. The kind
// name travels to clients in "error_class", so it is data, not a C++ type. Immutable after
// construction; safe to read from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vantiso {

// Kind names that more than one subsystem uses.
inline constexpr const char* kKindException = "Exception";          // the program's own
inline constexpr const char* kKindJson = "EJSONException";          // JSON value conversion
inline constexpr const char* kKindEncoding = "EEncodingError";      // body is not UTF-8
inline constexpr const char* kKindFirebird = "EIBNativeException";  // reported by Firebird
inline constexpr const char* kKindDbAccess = "EDBAccessException";  // the access layer's own
inline constexpr const char* kKindSocket = "ESocketError";          // the HTTP listener's

class TFailure : public std::runtime_error {
 public:
  explicit TFailure(const std::string& AMessage, std::string AKind = kKindException)
      : std::runtime_error(AMessage), FKind(std::move(AKind)) {}

  const std::string& Kind() const noexcept { return FKind; }
  std::string Message() const { return what(); }

 private:
  std::string FKind;
};

}  // namespace vantiso
