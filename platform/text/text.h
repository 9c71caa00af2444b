// Text helpers shared by the service. Text inside the service is UTF-8; where the system counts
// characters it counts UTF-16 code units, as its clients (browsers) do. Case changes and trimming
// touch ASCII only, never by locale. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

// AParts with ASeparator between each two.
std::string Joined(const std::vector<std::string>& AParts, std::string_view ASeparator);

// Removes from both ends every character whose code is 32 or below.
std::string_view TrimControls(std::string_view AText);
std::string AsciiUpper(std::string_view AText);
std::string AsciiLower(std::string_view AText);
bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B);
bool ContainsIgnoringAsciiCase(std::string_view AText, std::string_view ANeedle);

// The longest prefix of valid UTF-8 AText that holds at most AUnits UTF-16 code units, never
// splitting a character (a character outside the BMP counts as two units).
std::string_view PrefixUtf16(std::string_view AText, std::size_t AUnits);

// Decodes a request body: skips one leading UTF-8 byte-order mark and checks that the rest is
// valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Throws TFailure of kind
// "EEncodingError" with "No mapping for the Unicode character exists in the target multi-byte
// code page" when it is not.
std::string_view DecodeUtf8Body(std::string_view ABytes);

// Windows-1252 bytes to UTF-8 (the five unassigned bytes map to the C1 controls of the same code).
void AppendWin1252AsUtf8(std::string& AOut, std::string_view ABytes);
std::string Win1252ToUtf8(std::string_view ABytes);
// UTF-8 to Windows-1252. A character that code page lacks becomes "?", as the Windows conversion
// does, and so does each byte that does not start a whole UTF-8 sequence.
std::string Utf8ToWin1252(std::string_view AText);
// Whether ABytes is valid UTF-8.
bool IsValidUtf8(std::string_view ABytes);
// ABytes with every invalid UTF-8 sequence (a stray byte, or a lead byte with the continuation
// bytes after it) written as U+FFFD.
std::string ValidUtf8(std::string_view ABytes);

// AText as one line that reads as written, wherever it is shown: line feed, carriage return and
// tab written as \n, \r and \t, every other C0 control and DEL as \xHH; the C1 controls (NEL
// among them), the line and paragraph separators, the non-characters (U+FDD0 to U+FDEF, and the
// last two of every plane) and the bidirectional controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) as \uHHHH, or \UHHHHHHHH beyond U+FFFF; everything else, bytes that
// are not valid UTF-8 included, unchanged.
std::string EscapeControls(std::string_view AText);

// AValue, or, when it is longer than AMaxBytes, its longest prefix of at most AMaxBytes bytes that
// ends on a whole UTF-8 character, followed by "… (cortado, N bytes)" with AValue's length: how a
// value taken from a request appears in a log line, so that no request makes a line of any length.
std::string CutForLog(std::string_view AValue, std::size_t AMaxBytes = 200);

}  // namespace vantiso
