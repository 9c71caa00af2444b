// At start, the service tells which databases it reaches with a user who may do more than read.
// Every statement runs in a read-only transaction, but a sequence moves whenever it is used, also
// inside a procedure or function the statement only names; a user without those rights is the
// only guard against that, so the warning points at the script that makes one.
#include "service/database_users.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_user_rights.h"
#include "platform/text/text.h"
#include "pool/connection_cache.h"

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
  // Named only for a user who may not do everything anyway: for the administrator or the owner it
  // would be every such object of the database. A few names are enough to go and look.
  constexpr std::size_t kNamesShown = 5;
  if (!ARights.ReachesWrites.empty() && !ARights.Sysdba && !ARights.Owner && !ARights.Admin) {
    std::string names;
    for (std::size_t i = 0; i < ARights.ReachesWrites.size() && i < kNamesShown; ++i) {
      names += (i == 0 ? "" : ", ") + ARights.ReachesWrites[i];
    }
    if (ARights.ReachesWrites.size() > kNamesShown) {
      names += " e mais " + std::to_string(ARights.ReachesWrites.size() - kNamesShown);
    }
    reasons.emplace_back("pode avançar sequências ou gravar por meio de " + names);
  }
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : ", ") + reason;
  return text;
}

std::string WriteRightsCell(const TFbUserRights& ARights) {
  return ARights.ReadOnly() ? "só leitura" : "pode alterar (" + WriteRightsReasons(ARights) + ")";
}

void WarnAboutWritingUsers(const TCatalogue& ACatalogue, const TServerOptions& AOptions,
                           const std::atomic<bool>& AStop, const TServiceLog& ALog) {
  for (const auto& [name, config] : ACatalogue) {
    if (AStop.load()) return;
    TFbUserRights rights;
    try {
      TFbConnectionParams params = FbConnectionParams(config);
      params.ConnectTimeout = std::min(kProbeConnectTimeout, AOptions.ConnectTimeout);
      TFbConnection connection(std::move(params), AOptions.StatementLimit);
      connection.SetAbortCheck([&AStop] { return AStop.load(); }, kStopCheckInterval);
      connection.Connect();
      rights = ProbeUserRights(connection);
    } catch (const std::exception& e) {
      // Given up because the service stops: nothing went wrong with the database.
      if (AStop.load()) return;
      // The warning cannot be given either way; a query that names the database will fail the
      // same way, but the log says now why this database's user went unchecked.
      ALog.Line("Aviso: não foi possível verificar o usuário do banco " + name + ": " +
                    CutForLog(FailureMessage(e), kLoggedMessageBytes),
                true);
      continue;
    }
    if (rights.ReadOnly()) continue;
    ALog.Line("Aviso: o usuário " + rights.UserName + " pode alterar o banco " + name + " (" +
                  WriteRightsReasons(rights) +
                  "); use um usuário só de leitura (scripts/vantiso-usuario.sh)",
              true);
  }
}

}  // namespace vantiso
