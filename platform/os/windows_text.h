// Text across the Win32 API, which speaks UTF-16 (the …W calls), for the Windows-only sources.
// Stateless; safe from any thread.
#pragma once

#include <windows.h>

#include <string>

#include "platform/os/path.h"

namespace vantiso {

inline std::wstring WideFromUtf8(const std::string& AText) { return PathFromUtf8(AText).wstring(); }

inline std::string Utf8FromWide(const std::wstring& AText) { return Utf8FromPath(AText); }

// The system's own text for a GetLastError code, on one line, without its final full stop.
inline std::string Win32ErrorText(DWORD ACode) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ACode, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  if (text.empty()) return "error " + std::to_string(ACode);
  return Utf8FromWide(text);
}

}  // namespace vantiso
