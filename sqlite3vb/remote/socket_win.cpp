// The stream over Winsock 2. The library starts Winsock on first use and
// never stops it (stopping while another connection still exists would
// break it; the process's exit releases it).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "remote/socket.h"

namespace sqlite3vb::remote {

namespace {

// The status is kept in a static, so if the single start attempt fails, later calls report the
// same failure without trying again. Concurrent first callers wait in call_once until the status
// is set.
bool StartWinsock(std::string& error) {
  static std::once_flag once;
  static int status = 0;
  std::call_once(once, [] {
    WSADATA data;
    status = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (status != 0) error = "Winsock could not start";
  return status == 0;
}

// Reads the calling thread's last Winsock error, so it has to run before another socket call can
// replace that code.
std::string LastError() {
  const int code = ::WSAGetLastError();
  switch (code) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAECONNRESET:
      return "connection reset by the node";
    case WSAETIMEDOUT:
      return "timed out";
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return "no route to the node";
    default:
      return "network error " + std::to_string(code);
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // The cap of 1000 seconds keeps a far deadline within the int that WSAPoll takes.
  if (left.count() > 1000000) return 1000000;
  return static_cast<int>(left.count());
}

bool Wait(SOCKET s, short events, Clock::time_point deadline,
          std::string& error) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  const int n = ::WSAPoll(&p, 1, MillisecondsLeft(deadline));
  // Error and hang-up events count as ready too; the caller's next socket call brings out the
  // actual failure.
  if (n > 0) return true;
  error = n == 0 ? "timed out" : LastError();
  return false;
}

}  // namespace

// Tries the resolved addresses in order, each with a fresh socket, against the one shared
// deadline. A socket that fails is closed before the next is made, and `error` keeps the latest
// failure.
std::unique_ptr<Socket> Socket::Connect(const Address& address,
                                        Clock::time_point deadline,
                                        std::string& error) {
  if (!StartWinsock(error)) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) {
    error = "cannot resolve " + address.host;
    return nullptr;
  }
  error = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = LastError();
      continue;
    }
    u_long nonblocking = 1;
    ::ioctlsocket(s, static_cast<long>(FIONBIO), &nonblocking);
    int ok = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    // Winsock reports a non-blocking connect in progress as WSAEWOULDBLOCK, where POSIX uses
    // EINPROGRESS.
    if (ok != 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      if (Wait(s, POLLWRNORM, deadline, error)) {
        // Becoming writable does not prove success, so the outcome is read from SO_ERROR. Storing
        // it as the thread's last error lets LastError word it like other failures.
        int so_error = 0;
        int length = sizeof so_error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char*>(&so_error), &length);
        ok = so_error == 0 ? 0 : -1;
        if (so_error != 0) {
          ::WSASetLastError(so_error);
          error = LastError();
        }
      }
    } else if (ok != 0) {
      error = LastError();
    }
    if (ok == 0) {
      BOOL one = TRUE;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY,
                   reinterpret_cast<const char*>(&one), sizeof one);
      ::freeaddrinfo(found);
      // SOCKET is an unsigned integer of pointer size, so it survives the trip through intptr_t
      // and is cast back in the other methods.
      return std::unique_ptr<Socket>(new Socket(static_cast<intptr_t>(s)));
    }
    ::closesocket(s);
  }
  ::freeaddrinfo(found);
  return nullptr;
}

bool Socket::PeerClosed() {
  const auto s = static_cast<SOCKET>(handle_);
  WSAPOLLFD p{};
  p.fd = s;
  p.events = POLLRDNORM;
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  // The socket has been non-blocking since Connect, so this cannot stall, and MSG_PEEK leaves the
  // byte unread. Closure, an unrequested byte and errors other than WSAEWOULDBLOCK all give true.
  const int n = ::recv(s, &byte, 1, MSG_PEEK);
  return !(n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK);
}

Socket::~Socket() { ::closesocket(static_cast<SOCKET>(handle_)); }

bool Socket::Send(const void* data, size_t size, Clock::time_point deadline,
                  std::string& error) {
  const auto s = static_cast<SOCKET>(handle_);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // Winsock takes the length as an int, so one call is limited to 1 GiB; 3 GiB needs at least
    // three passes.
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = ::send(s, p, chunk, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // Waiting happens only when the send buffer is full; after Wait succeeds the same remaining
    // bytes are offered again.
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!Wait(s, POLLWRNORM, deadline, error)) return false;
      continue;
    }
    error = n == 0 ? "connection closed" : LastError();
    return false;
  }
  return true;
}

bool Socket::Receive(void* data, size_t size, Clock::time_point deadline,
                     std::string& error) {
  const auto s = static_cast<SOCKET>(handle_);
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = ::recv(s, p, chunk, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // The peer closed in order before `size` bytes arrived; whatever came earlier is already in
    // `data`, yet the call fails.
    if (n == 0) {
      error = "connection closed by the node";
      return false;
    }
    if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!Wait(s, POLLRDNORM, deadline, error)) return false;
      continue;
    }
    error = LastError();
    return false;
  }
  return true;
}

}  // namespace sqlite3vb::remote
