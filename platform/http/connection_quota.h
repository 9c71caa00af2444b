// TConnectionQuota counts the listener's open connections, per peer address and in total, and
// refuses one that would go over either limit, so that a few clients holding idle connections
// cannot take every thread and descriptor of the service. Thread-safe: the accept threads admit,
// the connection threads release (by dropping their ticket).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace vantiso {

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
    TTicket(TConnectionQuota* AQuota, std::string AAddress, TVerdict AVerdict)
        : FQuota(AQuota), FAddress(std::move(AAddress)), FVerdict(AVerdict) {}
    void Release();

    TConnectionQuota* FQuota = nullptr;  // set only while the ticket holds a place
    std::string FAddress;
    TVerdict FVerdict = TVerdict::TotalFull;
  };

  // Limits of at least 1. The quota must outlive every ticket it hands out.
  TConnectionQuota(int APerAddress, int ATotal);
  TConnectionQuota(const TConnectionQuota&) = delete;
  TConnectionQuota& operator=(const TConnectionQuota&) = delete;

  // An admitted ticket, or a refused one that holds nothing and says which limit was reached.
  TTicket Admit(const std::string& AAddress);
  int OpenConnections() const;

 private:
  void Release(const std::string& AAddress);

  // Constant after construction
  const int FPerAddress;
  const int FTotal;

  mutable std::mutex FLock;
  std::unordered_map<std::string, int> FOpenPerAddress;  // guarded by FLock; no zero entries
  int FOpen = 0;                                         // guarded by FLock
};

}  // namespace vantiso
