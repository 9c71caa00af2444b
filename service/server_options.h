// TServerOptions holds the service's fixed values. Production code always uses the defaults;
// tests change them (an ephemeral port, a temporary data root, a short statement limit, a fake
// clock) so that they can run side by side. A plain value; copy it freely.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/system.h"

namespace vantiso {

using TClock = std::function<std::chrono::system_clock::time_point()>;
// A clock that never goes back, for measuring how long since something happened.
using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct TServerOptions {
  // Default: 8080. 0 picks a free port; the listener's BoundPort tells which.
  uint16_t Port = 8080;
  // Default: "/srv/ZKR/" on Linux, "C:\ZKR\" on Windows. With a trailing separator.
  std::string DataRoot = DefaultDataRoot();
  // Fallback file beside the data root, used only when the data root does not exist.
  // Default: "/srv/HOST.FDB" on Linux, "C:\HOST.FDB" on Windows.
  std::string RootFallbackFile = DefaultRootFallbackFile();
  // Folder of the running executable, with a trailing separator. Default: empty, read at
  // construction.
  std::string ProgramFolder;
  // Settings file (INI), read alone. Default: empty, meaning the machine's files
  // (MachineSettingsFiles(): /etc/xdg/vantiso/vantiso.ini, %ProgramData%\Vantiso\vantiso.ini)
  // and then the user's (DefaultSettingsFile(): $XDG_CONFIG_HOME/vantiso/vantiso.ini or
  // $HOME/.config/vantiso/vantiso.ini, %APPDATA%\Vantiso\vantiso.ini), whose keys win.
  std::string SettingsFile;

  // Accepted requests per address before refusals begin.
  int RateLimit = 6000;
  // A pause of more than this many whole seconds starts an address's count afresh.
  std::chrono::seconds RateWindow{60};
  // Each step of a statement (the open, every fetch) has this long.
  std::chrono::milliseconds StatementLimit{30000};
  // Past it a request's statement is cancelled and answered like a time-out, however many steps
  // it took: no request holds its database longer.
  std::chrono::milliseconds StatementCeiling{300000};
  std::chrono::milliseconds SlowStatement{10000};
  // How long a connect may wait for the database server (a server that accepts and never
  // answers included).
  std::chrono::seconds ConnectTimeout{10};
  // After a failed connect the database answers with the same failure for this long.
  std::chrono::milliseconds RetryPause{5000};
  // Stop lets a running statement go on for this long before it cancels it.
  std::chrono::milliseconds StopGrace{2000};
  int MaxRows = 10000;
  // An answer is built whole and then sent at the client's pace, so slow readers keep answers in
  // memory; what they can hold in all is bounded here. An answer up to SmallAnswerBytes takes
  // nothing (every connection may hold one: 256 x 64 KiB). A larger one takes one of AnswerSlots
  // slots, each worth LargeAnswerBytes (16 x 8 MiB); past LargeAnswerBytes it trades that slot
  // for one of LargeAnswerSlots, each worth up to the answer limit (LIMITE_RESPOSTA_MB). Slots
  // are kept until the answer has been sent; a query waits at most AnswerSlotWait for one.
  std::size_t SmallAnswerBytes = 64u << 10;
  int AnswerSlots = 16;
  std::size_t LargeAnswerBytes = 8u << 20;
  int LargeAnswerSlots = 4;
  std::chrono::milliseconds AnswerSlotWait{30000};

  // Whether each database's pool width follows what its statements show
  // (TConnectionCacheOptions::AdaptiveWidth); false: always [BANCO] CONEXOES_POR_BANCO.
  bool AdaptiveWidth = true;

  // Default: the system clock.
  TClock Clock = [] { return std::chrono::system_clock::now(); };
  // What the request limit measures its window on, so that a change to the system's time neither
  // lifts nor prolongs a limit. Default: the steady clock.
  TSteadyClock SteadyClock = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace vantiso
