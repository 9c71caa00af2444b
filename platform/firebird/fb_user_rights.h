// What the user of a connection may do in its database beyond reading, as the database's system
// tables tell. The service runs every statement in a read-only transaction, which keeps tables
// as they are, but a sequence moves whenever it is used, inside a procedure or function too,
// where no statement text shows it; only a user without those rights is safe from that. A view
// or routine that holds such a right itself passes it on to whoever may read or run it.
// Threads: as the connection (fb_connection.h).
#pragma once

#include <string>
#include <vector>

namespace vantiso {

class TFbConnection;

struct TFbUserRights {
  std::string UserName;        // as the server names it (CURRENT_USER)
  bool Sysdba = false;         // the server's administrator
  bool Owner = false;          // created the database, and so may do anything in it
  bool Admin = false;          // holds RDB$ADMIN, or is connected with it
  bool SequenceUsage = false;  // may use a sequence (itself, through PUBLIC or its role)
  // Tables, views, procedures, functions and packages the user may read or run (itself, through
  // PUBLIC or its role) that move a sequence or write when read or run, by themselves or through
  // what they use; sorted by name, each once.
  std::vector<std::string> ReachesWrites;

  bool ReadOnly() const {
    return !Sysdba && !Owner && !Admin && !SequenceUsage && ReachesWrites.empty();
  }
};

// Reads the rights of AConnection's user; AConnection must be connected. Throws TFailure.
TFbUserRights ProbeUserRights(TFbConnection& AConnection);

}  // namespace vantiso
