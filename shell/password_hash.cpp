#include "shell/password_hash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <array>
#include <cstdint>

namespace vantiso {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored count above this is treated as damage rather than run: checking it would freeze the
// window for minutes.
constexpr int kMaxIterations = 10000000;

QByteArray DeriveKey(const std::string& APassword, const QByteArray& ASalt, int AIterations,
                     int AKeyBytes) {
  return QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256,
      QByteArray(APassword.data(), static_cast<qsizetype>(APassword.size())), ASalt, AIterations,
      static_cast<quint64>(AKeyBytes));
}

bool EqualInConstantTime(const QByteArray& ALeft, const QByteArray& ARight) {
  if (ALeft.size() != ARight.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < ALeft.size(); ++i) {
    difference |= static_cast<unsigned char>(ALeft[i] ^ ARight[i]);
  }
  return difference == 0;
}

bool DecodeBase64(const QByteArray& AText, QByteArray& AOut) {
  auto result = QByteArray::fromBase64Encoding(AText, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return false;
  AOut = *result;
  return true;
}

}  // namespace

std::string HashPassword(const std::string& APassword, int AIterations) {
  std::array<quint32, kSaltBytes / 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
  QByteArray salt(reinterpret_cast<const char*>(words.data()), kSaltBytes);
  QByteArray key = DeriveKey(APassword, salt, AIterations, kKeyBytes);
  QByteArray text = QByteArray(kScheme) + '$' + QByteArray::number(AIterations) + '$' +
                    salt.toBase64() + '$' + key.toBase64();
  return text.toStdString();
}

bool VerifyPassword(const std::string& APassword, const std::string& AStored) {
  const QList<QByteArray> parts =
      QByteArray(AStored.data(), static_cast<qsizetype>(AStored.size())).split('$');
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  bool isNumber = false;
  const int iterations = parts[1].toInt(&isNumber);
  if (!isNumber || iterations < 1 || iterations > kMaxIterations) return false;
  QByteArray salt, key;
  if (!DecodeBase64(parts[2], salt) || !DecodeBase64(parts[3], key)) return false;
  if (salt.isEmpty() || key.isEmpty() || key.size() > 64) return false;
  return EqualInConstantTime(DeriveKey(APassword, salt, iterations, static_cast<int>(key.size())),
                             key);
}

}  // namespace vantiso
