#include "platform/http/http_message.h"

#include <algorithm>

namespace vantiso {

namespace {

char LowerAscii(char AChar) { return (AChar >= 'A' && AChar <= 'Z') ? char(AChar + 32) : AChar; }

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return LowerAscii(X) == LowerAscii(Y);
         });
}

// Header values are trimmed the way the rest of the system trims text: every character at or
// below U+0020 goes, from both ends.
std::string_view Trimmed(std::string_view AText) {
  auto IsBlank = [](char AChar) { return static_cast<unsigned char>(AChar) <= 32; };
  while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back())) AText.remove_suffix(1);
  return AText;
}

template <typename THeaders>
auto FindHeader(THeaders& AHeaders, std::string_view AName) {
  return std::find_if(AHeaders.begin(), AHeaders.end(),
                      [AName](const auto& AHeader) { return SameName(AHeader.first, AName); });
}

}  // namespace

std::string THttpRequest::Header(std::string_view AName) const {
  auto It = FindHeader(Headers, AName);
  return It == Headers.end() ? std::string() : std::string(Trimmed(It->second));
}

void THttpResponse::SetHeader(std::string_view AName, std::string_view AValue) {
  auto It = FindHeader(Headers, AName);
  if (It == Headers.end()) {
    Headers.emplace_back(std::string(AName), std::string(AValue));
    return;
  }
  It->second.assign(AValue);
  // Only one value may remain for the name, so later duplicates added by hand go too.
  Headers.erase(
      std::remove_if(std::next(It), Headers.end(),
                     [AName](const auto& AHeader) { return SameName(AHeader.first, AName); }),
      Headers.end());
}

std::string THttpResponse::Header(std::string_view AName) const {
  auto It = FindHeader(Headers, AName);
  return It == Headers.end() ? std::string() : It->second;
}

}  // namespace vantiso
