/*
 * Gets random bytes and derived keys from CNG, with every failure ending in Fail, which throws.
 * Random bytes need no provider handle, as the system's preferred generator is asked for by flag;
 * a key derivation opens its own HMAC provider for the length of the call, so no state is shared
 * between threads.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>
#include <cstdio>

#include "platform/failure.h"
#include "platform/os/crypto.h"

namespace vantiso {
namespace {

[[noreturn]] void Fail(const char* AStep, NTSTATUS AStatus) {
  char text[96];
  // The status is printed as eight hex digits; a size refused before any call passes 0 and so
  // reads "BCryptGenRandom falhou (0x00000000)".
  std::snprintf(text, sizeof text, "%s falhou (0x%08lX)", AStep,
                static_cast<unsigned long>(AStatus));
  throw TFailure(text);
}

// An open algorithm provider, closed with its owner.
class TAlgorithm {
 public:
  TAlgorithm() {
    // BCryptDeriveKeyPBKDF2 needs a provider opened with the HMAC flag. If opening fails the
    // constructor throws, so the destructor does not run and no null handle is closed.
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&FHandle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
  }
  ~TAlgorithm() { BCryptCloseAlgorithmProvider(FHandle, 0); }
  // A copy would close the same handle a second time.
  TAlgorithm(const TAlgorithm&) = delete;
  TAlgorithm& operator=(const TAlgorithm&) = delete;
  BCRYPT_ALG_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

}  // namespace

std::string RandomBytes(std::size_t ACount) {
  std::string bytes(ACount, '\0');
  // ULONG has 32 bits, so a larger count would be cut by the cast below.
  if (ACount > ULONG_MAX) Fail("BCryptGenRandom", 0);
  const NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(ACount),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptGenRandom", status);
  return bytes;
}

std::string Pbkdf2Sha256(const std::string& APassword, const std::string& ASalt,
                         unsigned AIterations, std::size_t AKeyBytes) {
  if (APassword.size() > ULONG_MAX || ASalt.size() > ULONG_MAX || AKeyBytes > ULONG_MAX) {
    Fail("BCryptDeriveKeyPBKDF2", 0);
  }
  TAlgorithm hmac;
  std::string key(AKeyBytes, '\0');
  // The API takes non-const buffers but does not write them.
  std::string password = APassword;
  std::string salt = ASalt;
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      hmac.Get(), reinterpret_cast<PUCHAR>(password.data()), static_cast<ULONG>(password.size()),
      reinterpret_cast<PUCHAR>(salt.data()), static_cast<ULONG>(salt.size()), AIterations,
      reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0);
  // Wipes the local copy of the password before the status is looked at, because Fail throws and
  // would skip it. SecureZeroMemory is used since a plain memset on a dying buffer may be
  // optimized away.
  SecureZeroMemory(password.data(), password.size());
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptDeriveKeyPBKDF2", status);
  return key;
}

}  // namespace vantiso
