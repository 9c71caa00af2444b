#include "pool/pool_width.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

namespace vantiso {

uint64_t StatementShape(std::string_view ASql) {
  std::string shape;
  shape.reserve(ASql.size());
  const auto isWord = [](char AChar) {
    return std::isalnum(static_cast<unsigned char>(AChar)) != 0 || AChar == '_' || AChar == '$';
  };
  for (std::size_t i = 0; i < ASql.size();) {
    const char c = ASql[i];
    if (c == '\'') {
      // A string literal, its doubled quotes included.
      for (++i; i < ASql.size(); ++i) {
        if (ASql[i] != '\'') continue;
        if (i + 1 < ASql.size() && ASql[i + 1] == '\'') {
          ++i;
          continue;
        }
        ++i;
        break;
      }
      shape += '?';
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 &&
               (shape.empty() || !isWord(shape.back()))) {
      // A number (not the digits of a name such as T2).
      while (i < ASql.size() &&
             (std::isalnum(static_cast<unsigned char>(ASql[i])) != 0 || ASql[i] == '.')) {
        ++i;
      }
      shape += '?';
    } else {
      shape += c;
      ++i;
    }
  }
  const uint64_t key = std::hash<std::string>{}(shape);
  return key != 0 ? key : 1;
}

TPoolWidth::TPoolWidth(int ACeiling, std::chrono::milliseconds AProbeAfter)
    : FCeiling(std::max(1, ACeiling)), FProbeAfter(AProbeAfter), FWidth(FCeiling) {}

bool TPoolWidth::SetWidth(int AWidth, TTimePoint ANow) {
  AWidth = std::clamp(AWidth, 1, FCeiling);
  if (AWidth == FWidth) return false;
  FWidth = AWidth;
  FChanged = ANow;
  return true;
}

bool TPoolWidth::Finished(uint64_t AKey, std::chrono::nanoseconds ADuration, int AInFlight,
                          bool AOthersWaited, TTimePoint ANow) {
  const double seconds = std::chrono::duration<double>(ADuration).count();
  if (AInFlight <= 1) {
    if (FAlone.size() >= kKnownStatements && FAlone.find(AKey) == FAlone.end()) FAlone.clear();
    const auto [it, inserted] = FAlone.try_emplace(AKey, seconds);
    // Smoothed, so that one slow run (a cold cache, a busy machine) does not decide alone.
    if (!inserted) it->second = 0.7 * it->second + 0.3 * seconds;
    // Narrowed, and statements queue up: after a while one more is tried again, in case what
    // runs now gains from it.
    if (AOthersWaited && FWidth < FCeiling && ANow - FChanged >= FProbeAfter) {
      return SetWidth(FWidth + 1, ANow);
    }
    return false;
  }
  const auto alone = FAlone.find(AKey);
  if (alone == FAlone.end() || alone->second <= 0) return false;
  const double stretch = seconds / alone->second;
  if (stretch >= kContendedShare * AInFlight) return SetWidth(FWidth - 1, ANow);
  if (AOthersWaited) return SetWidth(FWidth + 1, ANow);
  return false;
}

}  // namespace vantiso
