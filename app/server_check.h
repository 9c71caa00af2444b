// TServerCheck is vantiso-server --check: reads the settings and the database catalogue as the
// service would, names the settings files read and the database user (never its password), tries
// to connect to every database and writes one line per database: name, server, file, whether it
// connected (with the reason when not) and whether its user may do more than read. Further columns,
// each filled by a probe of the open connection, are added with AddColumn. One thread.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "service/server_options.h"

namespace vantiso {

class TFbConnection;

class TServerCheck {
 public:
  // What a probe finds on a connected database, as the text of its cell. A failure it throws
  // fills the cell with the failure's message.
  using TProbe = std::function<std::string(TFbConnection& AConnection)>;

  explicit TServerCheck(TServerOptions AOptions);

  // Appends a column after the connection status; the line of a database that did not connect
  // ends with the reason instead.
  void AddColumn(TProbe AProbe) { FProbes.push_back(std::move(AProbe)); }

  // Writes the lines to AOut in name order, then the problems met while reading the settings
  // and discovering the databases (a folder without its database file, a settings file others
  // may read, each of the settings' warnings), one a line; the service's other log lines go to
  // ALog. True when there is at least one database, every one connected and there was no problem.
  bool Run(std::ostream& AOut, const TLogProc& ALog) const;

 private:
  const TServerOptions FOptions;
  std::vector<TProbe> FProbes;
};

}  // namespace vantiso
