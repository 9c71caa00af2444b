// What the service's database user may do beyond reading, in words for the log and for
// vantiso-server --check, and the start's look at each database's user.
#pragma once

#include <atomic>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/firebird/fb_user_rights.h"
#include "service/server_options.h"
#include "service/service_log.h"

namespace vantiso {

// "administrador, dono do banco, ..." for the rights ARights holds beyond reading; empty when
// it holds none.
std::string WriteRightsReasons(const TFbUserRights& ARights);

// The --check cell: "só leitura", or "pode alterar (<reasons>)".
std::string WriteRightsCell(const TFbUserRights& ARights);

// Connects to each database of ACatalogue in turn, as AOptions say, and logs one warning line per
// database whose user may do more than read, or why its user went unchecked; never throws. Slow:
// a database behind an unreachable server takes up to its connect limit, so callers run it on a
// thread of their own. Returns soon after AStop turns true, a connect in progress given up.
void WarnAboutWritingUsers(const TCatalogue& ACatalogue, const TServerOptions& AOptions,
                           const std::atomic<bool>& AStop, const TServiceLog& ALog);

}  // namespace vantiso
