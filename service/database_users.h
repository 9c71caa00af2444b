// What the service's database user may do beyond reading, in words for the log and for
// vantiso-server --check.
#pragma once

#include <string>

#include "platform/firebird/fb_user_rights.h"

namespace vantiso {

// "administrador, dono do banco, ..." for the rights ARights holds beyond reading; empty when
// it holds none.
std::string WriteRightsReasons(const TFbUserRights& ARights);

// The --check cell: "só leitura", or "pode alterar (<reasons>)".
std::string WriteRightsCell(const TFbUserRights& ARights);

}  // namespace vantiso
