// The two cryptographic primitives the programs need, from the platform's own library: OpenSSL's
// libcrypto on Linux, Windows' CNG (bcrypt) on Windows (crypto_posix.cpp, crypto_windows.cpp).
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace vantiso {

// ACount bytes from the system's cryptographic random source. Throws TFailure when it fails.
std::string RandomBytes(std::size_t ACount);

// PBKDF2 with HMAC-SHA-256: AKeyBytes bytes derived from APassword and ASalt in AIterations
// rounds (AIterations >= 1). Throws TFailure when the library fails.
std::string Pbkdf2Sha256(const std::string& APassword, const std::string& ASalt,
                         unsigned AIterations, std::size_t AKeyBytes);

}  // namespace vantiso
