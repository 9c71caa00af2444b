// The log-view password is stored only as a salted, slow hash:
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" (PBKDF2 with HMAC-SHA-256, a random
// 16-byte salt, a 32-byte key). Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantiso {

// Slow on purpose: a stolen settings file should not give the password away cheaply.
inline constexpr int kPasswordIterations = 100000;

// A new salt each call, so equal passwords give different texts.
std::string HashPassword(const std::string& APassword, int AIterations = kPasswordIterations);

// Whether APassword (exact bytes: case-sensitive, no trimming) gives AStored. An empty or
// malformed AStored matches nothing. The keys are compared in constant time.
bool VerifyPassword(const std::string& APassword, const std::string& AStored);

// Standard base64 (RFC 4648, the "+/" alphabet), padded with "=" to whole groups of four.
std::string EncodeBase64(std::string_view ABytes);
// Its reverse; the padding may be left out; any other character, or a length no bytes give, makes
// it invalid (nullopt).
std::optional<std::string> DecodeBase64(std::string_view AText);

}  // namespace vantiso
