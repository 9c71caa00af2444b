/*
 * Hands each request to OpenSSL's libcrypto, which writes straight into a string already sized for
 * the result, and turns any return value other than 1 into a TFailure.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/failure.h"
#include "platform/os/crypto.h"

namespace vantiso {

std::string RandomBytes(std::size_t ACount) {
  std::string bytes(ACount, '\0');
  // The size test short-circuits the call, since the cast to int would mangle a larger count.
  // RAND_bytes can return -1 as well as 0 on failure, hence the comparison with 1.
  if (ACount > INT_MAX ||
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(ACount)) != 1) {
    throw TFailure("RAND_bytes falhou");
  }
  return bytes;
}

std::string Pbkdf2Sha256(const std::string& APassword, const std::string& ASalt,
                         unsigned AIterations, std::size_t AKeyBytes) {
  std::string key(AKeyBytes, '\0');
  // PKCS5_PBKDF2_HMAC runs only once all four numbers are known to fit an int.
  if (APassword.size() > INT_MAX || ASalt.size() > INT_MAX || AIterations > INT_MAX ||
      AKeyBytes > INT_MAX ||
      PKCS5_PBKDF2_HMAC(APassword.data(), static_cast<int>(APassword.size()),
                        reinterpret_cast<const unsigned char*>(ASalt.data()),
                        static_cast<int>(ASalt.size()), static_cast<int>(AIterations), EVP_sha256(),
                        static_cast<int>(AKeyBytes),
                        reinterpret_cast<unsigned char*>(key.data())) != 1) {
    throw TFailure("PKCS5_PBKDF2_HMAC falhou");
  }
  return key;
}

}  // namespace vantiso
