// At start, the service tells which databases it reaches with a user who may do more than read.
// Every statement runs in a read-only transaction, but a sequence moves whenever it is used, also
// inside a procedure or function the statement only names; a user without those rights is the
// only guard against that, so the warning points at the script that makes one.
#include "service/database_users.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "catalogue/connection_cache.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_user_rights.h"
#include "service/firebird_server.h"

namespace vantiso {
namespace {

// The probes run one after another on a thread of their own: a database behind an unreachable
// server delays the next database's warning by at most this (or the service's connect limit,
// when that is shorter).
constexpr std::chrono::seconds kProbeConnectTimeout{5};
// How often a probe's connect looks whether Stop wants it given up.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

}  // namespace

std::string WriteRightsReasons(const TFbUserRights& ARights) {
  std::vector<std::string> reasons;
  if (ARights.Sysdba) reasons.emplace_back("administrador");
  if (ARights.Owner) reasons.emplace_back("dono do banco");
  if (ARights.Admin) reasons.emplace_back("papel RDB$ADMIN");
  if (ARights.SequenceUsage) reasons.emplace_back("pode avançar sequências");
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : ", ") + reason;
  return text;
}

std::string WriteRightsCell(const TFbUserRights& ARights) {
  return ARights.ReadOnly() ? "só leitura" : "pode alterar (" + WriteRightsReasons(ARights) + ")";
}

void TFirebirdServer::WarnAboutWritingUsers() {
  for (const auto& [name, config] : FCatalogue) {
    if (FUserCheckStop.load()) return;
    TFbUserRights rights;
    try {
      TFbConnectionParams params = FbConnectionParams(config);
      params.ConnectTimeout = std::min(kProbeConnectTimeout, FOptions.ConnectTimeout);
      TFbConnection connection(std::move(params), FOptions.StatementLimit);
      connection.SetAbortCheck([this] { return FUserCheckStop.load(); }, kStopCheckInterval);
      connection.Connect();
      rights = ProbeUserRights(connection);
    } catch (const std::exception&) {
      // A database that cannot be reached now is reported by the first query that names it.
      continue;
    }
    if (rights.ReadOnly()) continue;
    Log("Aviso: o usuário " + rights.UserName + " pode alterar o banco " + name + " (" +
            WriteRightsReasons(rights) +
            "); use um usuário só de leitura (scripts/vantiso-usuario.sh)",
        true);
  }
}

}  // namespace vantiso
