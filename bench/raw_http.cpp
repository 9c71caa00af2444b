/*
 * Sends one request over a new blocking IPv4 socket and collects the raw answer, with free
 * functions to build requests and cut answers apart. The target address is parsed when the client
 * is built; Exchange then opens a socket, binds it if a source address is given, sends and reads
 * to the end of the stream. That end is its only sign that an answer is complete, so the requests
 * built here ask for "Connection: close".
 */
#include "bench/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace vantiso::bench {
namespace {

// Owns one descriptor, so a throw anywhere in Exchange still closes it; not copyable, because a
// copy would close it twice.
class TSocket {
 public:
  TSocket() : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (FFd < 0) throw TFailure(std::string("socket: ") + std::strerror(errno));
  }
  ~TSocket() { ::close(FFd); }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

sockaddr_in Ipv4(const std::string& AHost, uint16_t APort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(APort);
  if (::inet_pton(AF_INET, AHost.c_str(), &address.sin_addr) != 1) {
    throw TFailure("not an IPv4 address: " + AHost);
  }
  return address;
}

}  // namespace

TRawHttpClient::TRawHttpClient(const std::string& AHost, uint16_t APort)
    : FTarget(Ipv4(AHost, APort)) {}

void TRawHttpClient::Exchange(std::string_view ARequest, TRawAnswer& AAnswer,
                              const std::string& ASourceAddress) const {
  TSocket socket;
  // A server that stops answering fails the run instead of hanging it.
  const timeval limit{60, 0};
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (!ASourceAddress.empty()) {
    // Without this the kernel reserves a local port at bind time, per source address and for
    // every destination, and many short connections run out of ports long before they need to.
    const int on = 1;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    // Port 0 leaves the choice of the local port to the kernel.
    const sockaddr_in source = Ipv4(ASourceAddress, 0);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
      throw TFailure("bind " + ASourceAddress + ": " + std::strerror(errno));
    }
  }
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&FTarget), sizeof FTarget) != 0) {
    throw TFailure(std::string("connect: ") + std::strerror(errno));
  }
  // send may take only part of the request, so the view shrinks by what was sent until nothing is
  // left. MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE.
  while (!ARequest.empty()) {
    const ssize_t sent = ::send(socket.Get(), ARequest.data(), ARequest.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw TFailure(std::string("send: ") + std::strerror(errno));
    }
    ARequest.remove_prefix(static_cast<std::size_t>(sent));
  }
  std::string& storage = AAnswer.Storage;
  std::size_t used = 0;
  if (storage.size() < 64 * 1024) storage.resize(64 * 1024);
  for (;;) {
    // At least 16 KiB stay free for recv, so a result of 0 means the peer closed and not that the
    // buffer was full.
    if (storage.size() - used < 16 * 1024) storage.resize(storage.size() * 2);
    const ssize_t got = ::recv(socket.Get(), storage.data() + used, storage.size() - used, 0);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TFailure(std::string("recv: ") + std::strerror(errno));
    }
    used += static_cast<std::size_t>(got);
  }
  // Bytes past Length may be left from a longer, earlier answer.
  AAnswer.Length = used;
}

int StatusCodeOf(std::string_view AAnswer) {
  // In "HTTP/1.1 200 OK" the code stands at offsets 9 to 11; the size check keeps that range
  // inside the view.
  if (!AAnswer.starts_with("HTTP/1.") || AAnswer.size() < 12) return 0;
  int code = 0;
  std::from_chars(AAnswer.data() + 9, AAnswer.data() + 12, code);
  return code;
}

// The result points into AAnswer's storage and goes stale when the next exchange reuses it.
std::string_view BodyOf(std::string_view AAnswer) {
  const std::size_t end = AAnswer.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string_view() : AAnswer.substr(end + 4);
}

std::string PostRequest(const std::string& AHostHeader, std::string_view ABody) {
  std::string request =
      "POST / HTTP/1.1\r\nHost: " + AHostHeader +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(ABody.size()) +
      "\r\nConnection: close\r\n\r\n";
  request += ABody;
  return request;
}

std::string GetRequest(const std::string& AHostHeader, const std::string& APath) {
  return "GET " + APath + " HTTP/1.1\r\nHost: " + AHostHeader + "\r\nConnection: close\r\n\r\n";
}

}  // namespace vantiso::bench
