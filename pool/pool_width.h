// How many statements of one database run side by side: the pool's width, decided from what the
// statements themselves show. A statement that takes about k times as long when k run at once is
// paying for contention on the database server (CPU-heavy statements on a busy engine), and more
// of them side by side only burn the server's CPU; one that takes about as long is waiting on
// the network, and side by side they overlap. To tell them apart a statement's time alone must be
// known: a statement not yet seen alone runs alone (NeedsAlone), once per text while it stays
// known. The width starts at the ceiling ([BANCO] CONEXOES_POR_BANCO), narrows by one for each
// statement that paid, widens by one for each that gained while other statements waited for a
// connection, and, once narrowed, tries one more again after ProbeAfter while statements keep
// waiting. Never below one, never above the ceiling. A plain object; its owner serialises the
// calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace vantiso {

// The key a statement is known by: a hash of its text with every string literal and number read
// as one placeholder, so that statements a page builds with other values in them count as one
// (and are seen alone once, not each time). Never 0, which means none.
uint64_t StatementShape(std::string_view ASql);

class TPoolWidth {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;

  // How a statement that ran with others compares with itself alone: at least this share of the
  // number in flight (k) times its time alone counts as paying for contention.
  static constexpr double kContendedShare = 0.6;
  // The statements whose times alone are kept; past it the oldest knowledge is dropped.
  static constexpr std::size_t kKnownStatements = 256;

  explicit TPoolWidth(int ACeiling,
                      std::chrono::milliseconds AProbeAfter = std::chrono::seconds(30));

  int Width() const { return FWidth; }
  int Ceiling() const { return FCeiling; }
  // Whether the statement AKey must run alone first, for its time alone to be known.
  bool NeedsAlone(uint64_t AKey) const { return FWidth > 1 && FAlone.find(AKey) == FAlone.end(); }

  // A statement (AKey: its text's hash) ran for ADuration with at most AInFlight statements of the
  // database running at some time during its run, itself included; AOthersWaited: another
  // statement waited for a connection meanwhile. Returns true when the width changed.
  bool Finished(uint64_t AKey, std::chrono::nanoseconds ADuration, int AInFlight,
                bool AOthersWaited, TTimePoint ANow);

 private:
  bool SetWidth(int AWidth, TTimePoint ANow);

  int FCeiling;
  std::chrono::milliseconds FProbeAfter;
  int FWidth;
  TTimePoint FChanged{};
  // Each statement's time alone, smoothed.
  std::unordered_map<uint64_t, double> FAlone;
};

}  // namespace vantiso
