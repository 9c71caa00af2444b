// TFbConnection: one attachment to a Firebird database over TCP, made by Connect and made again
// after the server dropped it. The client library (libfbclient.so.2) is loaded at run time on
// first use, so a machine without it gets an ordinary failure with a message.
//
// Failures: an error reported through a Firebird status vector (by the server, or by the client
// library about the network) is a TFailure of kind "EIBNativeException" carrying Firebird's own
// formatted message; the layer's own failures (missing library, unsupported protocol) are of
// kind "EDBAccessException".
//
// Threads: a TFbConnection and the TFbQuery running on it are used by one thread at a time (the
// service serialises them under its database lock); the watchdog that enforces the statement
// limit and polls the abort check is the only other thread that touches an attachment, and only
// to cancel. Connect attaches on a helper thread of its own, so that an aborted connect can be
// given up at once: that thread then ends by itself within the connect time-out and is joined
// later; a process that ends through EndProcess does not wait for it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vantiso {

struct TFbConnectionParams {
  std::string Database;  // file path as the server opens it
  std::string UserName;
  std::string Password;
  std::string Server = "localhost";
  int Port = 3050;
  std::string CharacterSet = "WIN1252";
  // A database whose default character set is UTF8 (or UNICODE_FSS) is spoken to in UTF8 instead
  // of CharacterSet, so that text a Windows-1252 connection cannot carry (emoji, CJK) arrives as
  // stored. The first connect asks the database; later ones of the same object remember.
  bool Utf8ForUnicodeDatabases = false;
  std::string Protocol = "TCPIP";
  // How long an attach waits for the server to answer, black-holed servers included. Default: 0,
  // the client library's own (180 s).
  std::chrono::seconds ConnectTimeout{0};
};

class TFbConnection {
 public:
  // Builds the object; no server contact yet. ACommandTimeout is the default limit of every
  // statement run on the connection.
  TFbConnection(TFbConnectionParams AParams, std::chrono::milliseconds ACommandTimeout);
  ~TFbConnection();  // disconnects
  TFbConnection(const TFbConnection&) = delete;
  TFbConnection& operator=(const TFbConnection&) = delete;

  const TFbConnectionParams& Params() const;
  // The character set the connection speaks: Params().CharacterSet, or "UTF8" once a connect
  // found a Unicode database (Utf8ForUnicodeDatabases).
  const std::string& CharacterSet() const;
  std::chrono::milliseconds CommandTimeout() const;

  // Attaches over TCP with the seven parameters; throws TFailure; stays disconnected on failure.
  void Connect();
  // False once disconnected, and also after a failure showed that the server dropped the
  // attachment (network error, shutdown), so that the next use connects again.
  bool Connected() const;
  // Detaches; a server that does not answer within a couple of seconds loses the attachment
  // instead of holding the caller.
  void Disconnect();

  // From now until ClearAbortCheck, ACheck runs every AInterval on the watchdog's thread; once
  // it returns true, the connect or statement step running on the connection ends with a
  // TFailure of cause TFailureCause::Cancelled (a connect is given up at once, a statement is
  // cancelled as the time limit does), and so does every later one. Both are called by the
  // thread that uses the connection, between operations.
  void SetAbortCheck(std::function<bool()> ACheck, std::chrono::milliseconds AInterval);
  void ClearAbortCheck();

 private:
  // Defined in fb_connection_impl.h, which the query uses to run statements on the attachment.
  friend class TFbQuery;
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The client library the process uses, loaded now if it was not yet: its file and its own version
// text, e.g. "/usr/lib/x86_64-linux-gnu/libfbclient.so.2 (LI-V3.0.11.33703 Firebird 3.0)". Throws
// TFailure of kind "EDBAccessException" when it cannot be loaded.
std::string ClientLibraryDescription();
// What to install when the client library cannot be loaded, in the service's language: the
// Debian package on Linux, the 64-bit fbclient.dll of Firebird 3, 4 or 5 on Windows.
std::string ClientLibraryInstallHint();

// Ends the process with AExitCode, as returning it from main would. While an attach that its
// connect gave up still waits for a silent server inside the client library, the library's exit
// handlers must not run under it: the process then ends at once, standard streams flushed, without
// exit handlers (so also without a sanitizer's leak check). The programs, and the tests that may
// give up an attach, end this way: a stop never waits for a connect time-out.
[[noreturn]] void EndProcess(int AExitCode);

}  // namespace vantiso
