#include "platform/http/connection_quota.h"

#include <algorithm>
#include <utility>

namespace vantiso {

TConnectionQuota::TTicket::TTicket(TTicket&& AOther) noexcept
    : FQuota(std::exchange(AOther.FQuota, nullptr)),
      FAddress(std::move(AOther.FAddress)),
      FVerdict(AOther.FVerdict) {}

TConnectionQuota::TTicket& TConnectionQuota::TTicket::operator=(TTicket&& AOther) noexcept {
  if (this != &AOther) {
    Release();
    FQuota = std::exchange(AOther.FQuota, nullptr);
    FAddress = std::move(AOther.FAddress);
    FVerdict = AOther.FVerdict;
  }
  return *this;
}

TConnectionQuota::TTicket::~TTicket() { Release(); }

void TConnectionQuota::TTicket::Release() {
  if (FQuota) std::exchange(FQuota, nullptr)->Release(FAddress);
}

TConnectionQuota::TConnectionQuota(int APerAddress, int ATotal)
    : FPerAddress(std::max(APerAddress, 1)), FTotal(std::max(ATotal, 1)) {}

TConnectionQuota::TTicket TConnectionQuota::Admit(const std::string& AAddress) {
  std::lock_guard Lock(FLock);
  if (FOpen >= FTotal) return {nullptr, AAddress, TVerdict::TotalFull};
  int& Open = FOpenPerAddress[AAddress];
  if (Open >= FPerAddress) return {nullptr, AAddress, TVerdict::AddressFull};
  ++Open;
  ++FOpen;
  return {this, AAddress, TVerdict::Admitted};
}

int TConnectionQuota::OpenConnections() const {
  std::lock_guard Lock(FLock);
  return FOpen;
}

void TConnectionQuota::Release(const std::string& AAddress) {
  std::lock_guard Lock(FLock);
  auto It = FOpenPerAddress.find(AAddress);
  if (It != FOpenPerAddress.end() && --It->second == 0) FOpenPerAddress.erase(It);
  --FOpen;
}

}  // namespace vantiso
