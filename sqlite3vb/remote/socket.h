// A blocking TCP stream with deadlines: every call gives up when its
// deadline passes, so a silent or frozen peer never holds a caller longer
// than the caller's timeout. socket_posix.cpp and socket_win.cpp (Winsock)
// implement it.
#ifndef SQLITE3VB_REMOTE_SOCKET_H_
#define SQLITE3VB_REMOTE_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sqlite3vb::remote {

using Clock = std::chrono::steady_clock;

// "host:port" or "[v6 address]:port". The host is a name or a numeric
// address; the port 1-65535.
struct Address {
  std::string host;
  uint16_t port = 0;
};

std::optional<Address> ParseAddress(std::string_view text);

class Socket {
 public:
  // Connects to the address (each of its resolved forms in turn) before the
  // deadline; null with `error` set otherwise. No-delay is set: requests
  // are small and each waits for its answer.
  static std::unique_ptr<Socket> Connect(const Address& address,
                                         Clock::time_point deadline,
                                         std::string& error);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Sends or receives exactly `size` bytes before the deadline. False with
  // `error` set when the peer closes, the link fails or time runs out.
  bool Send(const void* data, size_t size, Clock::time_point deadline,
            std::string& error);
  bool Receive(void* data, size_t size, Clock::time_point deadline,
               std::string& error);
  // Whether the peer has closed the stream (or sent what nobody asked
  // for), seen without waiting: checked before a request on a connection
  // that sat idle, so a request is not sent into a link already gone.
  bool PeerClosed();

 private:
  explicit Socket(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_SOCKET_H_
