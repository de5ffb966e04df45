/*
 * Implements the stream with POSIX sockets switched to non-blocking mode. Connect resolves the
 * host and tries the results in order; Send and Receive attempt the transfer first and call Wait
 * only when the kernel would block. Wait polls with the time left until the caller's deadline,
 * which is absolute, so repeated waits within one call share one limit. The descriptor is kept in
 * handle_ and belongs to the Socket, whose destructor closes it.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/socket.h"

namespace sqlite3vb::remote {

namespace {

// Milliseconds left until the deadline, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Capped at 1000 seconds so that a far deadline fits the int that poll takes.
  if (left.count() > 1000000) return 1000000;
  return static_cast<int>(left.count());
}

// Waits until the socket is ready for `events` or the deadline passes.
bool Wait(int fd, short events, Clock::time_point deadline,
          std::string& error) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    // Error and hang-up events also count as ready; the caller's next socket call then reports
    // what happened.
    if (n > 0) return true;
    if (n == 0) {
      error = "timed out";
      return false;
    }
    // A signal only restarts the poll, and the time left is computed afresh, so interruptions do
    // not extend the deadline.
    if (errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

std::unique_ptr<Socket> Socket::Connect(const Address& address,
                                        Clock::time_point deadline,
                                        std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int rc =
      ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = ::gai_strerror(rc);
    return nullptr;
  }
  // Stands only if the loop finds nothing to try; otherwise the last failed attempt overwrites it.
  error = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int ok = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (ok != 0 && errno == EINPROGRESS) {
      if (Wait(fd, POLLOUT, deadline, error)) {
        // Writable means the connection attempt has ended, not that it succeeded; SO_ERROR holds
        // the outcome. If Wait fails instead, `ok` stays nonzero and the descriptor is closed
        // below.
        int so_error = 0;
        socklen_t length = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length);
        ok = so_error == 0 ? 0 : -1;
        if (so_error != 0) error = std::strerror(so_error);
      }
    } else if (ok != 0) {
      error = std::strerror(errno);
    }
    if (ok == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(found);
      return std::unique_ptr<Socket>(new Socket(fd));
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return nullptr;
}

bool Socket::PeerClosed() {
  const int fd = static_cast<int>(handle_);
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  // MSG_PEEK leaves the byte in the stream. A result of 0 (closed), 1 (unrequested data) or a real
  // error gives true; only "nothing there yet" and an interruption give false.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return !(n < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

Socket::~Socket() { ::close(static_cast<int>(handle_)); }

bool Socket::Send(const void* data, size_t size, Clock::time_point deadline,
                  std::string& error) {
  const int fd = static_cast<int>(handle_);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      // A send may take only part of the data: of 1000 bytes with 600 accepted, the next pass
      // offers the remaining 400.
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(fd, POLLOUT, deadline, error)) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    error = n == 0 ? "connection closed" : std::strerror(errno);
    return false;
  }
  return true;
}

bool Socket::Receive(void* data, size_t size, Clock::time_point deadline,
                     std::string& error) {
  const int fd = static_cast<int>(handle_);
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // Zero means an orderly close by the peer. Bytes received before it are already in `data`, but
    // the call still fails because the full size was not reached.
    if (n == 0) {
      error = "connection closed by the node";
      return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!Wait(fd, POLLIN, deadline, error)) return false;
      continue;
    }
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sqlite3vb::remote
