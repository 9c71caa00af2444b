// TConnectionQuota counts the listener's open connections, per peer and in total, and refuses one
// that would go over a limit, so that a few clients holding idle connections cannot take every
// thread and descriptor of the service. Part of the total is kept for loopback peers, so that
// hosts on the network can never lock out this machine's own browser. Thread-safe: the accept
// threads admit, the connection threads release (by dropping their ticket).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vantiso {

// Whether a peer address (dotted IPv4 or IPv6 text) is this machine's: 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(std::string_view AAddress);

// The key under which a peer's connections are counted: an IPv4 address as it is; an IPv6
// address by its /64 network ("2001:db8:0:1::/64"), since one host may take any address of its
// /64 (privacy addresses) and so open a fresh address's quota at will. Text that does not parse
// as an address is its own key.
std::string PeerKey(std::string_view AAddress);

class TConnectionQuota {
 public:
  enum class TVerdict { Admitted, AddressFull, TotalFull };

  // A place in the quota, held until the ticket is destroyed. Move-only.
  class TTicket {
   public:
    TTicket() = default;
    TTicket(TTicket&& AOther) noexcept;
    TTicket& operator=(TTicket&& AOther) noexcept;
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    ~TTicket();

    TVerdict Verdict() const { return FVerdict; }
    bool Admitted() const { return FVerdict == TVerdict::Admitted; }

   private:
    friend class TConnectionQuota;
    TTicket(TConnectionQuota* AQuota, std::string AKey, bool ALoopback, TVerdict AVerdict)
        : FQuota(AQuota), FKey(std::move(AKey)), FLoopback(ALoopback), FVerdict(AVerdict) {}
    void Release();

    TConnectionQuota* FQuota = nullptr;  // set only while the ticket holds a place
    std::string FKey;
    bool FLoopback = false;
    TVerdict FVerdict = TVerdict::TotalFull;
  };

  // APerAddress and ATotal of at least 1; ALoopbackShare of ATotal is never given to peers that
  // AIsLoopback rejects (clamped to 0..ATotal). Default AIsLoopback: IsLoopbackAddress. The quota
  // must outlive every ticket it hands out.
  TConnectionQuota(int APerAddress, int ATotal, int ALoopbackShare = 0,
                   std::function<bool(std::string_view)> AIsLoopback = IsLoopbackAddress);
  TConnectionQuota(const TConnectionQuota&) = delete;
  TConnectionQuota& operator=(const TConnectionQuota&) = delete;

  // An admitted ticket, or a refused one that holds nothing and says which limit was reached
  // (the network's share counts as the total for a peer off this machine).
  TTicket Admit(const std::string& AAddress);
  int OpenConnections() const;

 private:
  void Release(const std::string& AKey, bool ALoopback);

  // Constant after construction
  const int FPerAddress;
  const int FTotal;
  const int FNetworkTotal;  // FTotal less the loopback share
  const std::function<bool(std::string_view)> FIsLoopback;

  mutable std::mutex FLock;
  std::unordered_map<std::string, int> FOpenPerKey;  // guarded by FLock; no zero entries
  int FOpen = 0;                                     // guarded by FLock
  int FOpenFromNetwork = 0;                          // guarded by FLock
};

}  // namespace vantiso
