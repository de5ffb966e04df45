// A TCP proxy on a free loopback port in front of one node, for the faults
// a network can cause between a client and a node: every connection cut at
// once, a connection cut after a given number of the node's bytes (in the
// middle of an answer), and a partition (nothing forwarded either way until
// it heals; bytes wait, as TCP would retransmit them).
//
// A node names the leader by the address it serves on, so a client would
// leave the proxy for that address at its first question. The proxy
// therefore rewrites the address in the node's "leader" answers by a table
// (node address -> its proxy's), which keeps a client's traffic on the
// proxies. Everything else passes unchanged.
//
// One thread polls every socket; all sockets are non-blocking, so a frozen
// node or client never stalls the proxy or a command given to it.
#ifndef QUINTERA_TESTS_CLUSTER_TCP_PROXY_H_
#define QUINTERA_TESTS_CLUSTER_TCP_PROXY_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quintera::testing {

class TcpProxy {
 public:
  explicit TcpProxy(uint16_t target_port) : target_port_(target_port) {
    listen_fd_ =
        ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length) !=
            0 ||
        ::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~TcpProxy() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
    for (Pair& p : pairs_) Close(p);
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Addresses the node may name as leader, each with the address a client
  // should use instead.
  void SetRewrites(std::map<std::string, std::string> rewrites) {
    std::lock_guard lock(mutex_);
    rewrites_ = std::move(rewrites);
  }

  // Closes every connection the proxy carries now; new ones are served.
  void Cut() {
    std::lock_guard lock(mutex_);
    for (Pair& p : pairs_) Close(p);
    pairs_.clear();
    ++generation_;
    Wake();
  }

  // Closes a connection when an answer of the node would take the bytes
  // forwarded on it past `bytes` more, after forwarding exactly those (an
  // answer that ends at the count passes whole; the next is cut). Once, on
  // the first connection to get there. Returns at once.
  void CutAfter(size_t bytes) {
    std::lock_guard lock(mutex_);
    cut_after_ = bytes;
    for (Pair& p : pairs_) p.forwarded_since_armed = 0;
    armed_ = true;
  }
  // Whether an armed CutAfter has cut a connection.
  bool CutDone() const {
    std::lock_guard lock(mutex_);
    return !armed_ && cuts_ > 0;
  }

  // Stops forwarding both ways (true) or resumes (false). Connections made
  // meanwhile are completed by the kernel and wait unserved.
  void Partition(bool on) {
    std::lock_guard lock(mutex_);
    partitioned_ = on;
    Wake();
  }

 private:
  struct Pair {
    int client = -1;
    int node = -1;
    std::string to_node;    // waiting to be written to the node
    std::string to_client;  // waiting to be written to the client
    std::string answers;    // the node's bytes not yet a whole message
    size_t forwarded_since_armed = 0;
    bool closing = false;
  };

  void Wake() {
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(wake_[1], &c, 1);
  }
  static void Close(Pair& p) {
    if (p.client >= 0) ::close(p.client);
    if (p.node >= 0) ::close(p.node);
    p.client = p.node = -1;
  }
  static void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  void Accept() {
    for (;;) {
      const int client =
          ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      const int node = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(target_port_);
      // A loopback connect ends at once: refused when the node is gone.
      if (node < 0 ||
          ::connect(node, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (node >= 0) ::close(node);
        ::close(client);
        continue;
      }
      NonBlocking(client);
      NonBlocking(node);
      Pair p;
      p.client = client;
      p.node = node;
      pairs_.push_back(std::move(p));
    }
  }

  // Moves the whole messages of p.answers to p.to_client, the address of a
  // "leader" answer (type 1: id, then the address as a zero-terminated
  // text padded to 8 bytes) rewritten by the table.
  void TakeAnswers(Pair& p) {
    for (;;) {
      if (p.answers.size() < 8) return;
      const auto* h = reinterpret_cast<const uint8_t*>(p.answers.data());
      const size_t words =
          h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<size_t>(h[3]) << 24);
      const size_t total = 8 + words * 8;
      if (p.answers.size() < total) return;
      std::string message = p.answers.substr(0, total);
      p.answers.erase(0, total);
      if (h[4] == 1 && words >= 2) {
        const std::string named(message.c_str() + 16);
        const auto found = rewrites_.find(named);
        if (found != rewrites_.end()) {
          std::string body = message.substr(8, 8) + found->second;
          body.append(8 - found->second.size() % 8, '\0');
          message = message.substr(0, 8) + body;
          const size_t n = body.size() / 8;
          for (int i = 0; i < 4; ++i)
            message[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
        }
      }
      if (armed_ && p.forwarded_since_armed + message.size() > cut_after_) {
        message.resize(cut_after_ - p.forwarded_since_armed);
        p.to_client += message;
        p.closing = true;
        armed_ = false;
        ++cuts_;
        return;
      }
      p.forwarded_since_armed += message.size();
      p.to_client += message;
    }
  }

  // Reads what `from` has into `into`; false at its end or on an error.
  static bool ReadInto(int from, std::string& into) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buffer) return true;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      return false;
    }
  }
  // Writes what it can of `out`; false on an error.
  static bool Flush(int to, std::string& out) {
    while (!out.empty()) {
      const ssize_t n = ::send(to, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
    return true;
  }

  void Loop() {
    std::vector<pollfd> fds;
    for (;;) {
      uint64_t generation = 0;
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        generation = generation_;
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        if (!partitioned_) {
          fds.push_back({listen_fd_, POLLIN, 0});
          for (const Pair& p : pairs_) {
            // A side is read only once what it sent before is written on.
            fds.push_back({p.client,
                           static_cast<short>(
                               (p.to_node.empty() && !p.closing ? POLLIN : 0) |
                               (p.to_client.empty() ? 0 : POLLOUT)),
                           0});
            fds.push_back(
                {p.node,
                 static_cast<short>(
                     (p.to_client.empty() && !p.closing ? POLLIN : 0) |
                     (p.to_node.empty() ? 0 : POLLOUT)),
                 0});
          }
        }
      }
      ::poll(fds.data(), fds.size(), 1000);
      std::lock_guard lock(mutex_);
      if (fds[0].revents != 0) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      if (stop_) return;
      if (generation != generation_ || partitioned_ || fds.size() < 2) continue;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        Pair& p = pairs_[i];
        const short client_events = fds[2 + 2 * i].revents;
        const short node_events = fds[3 + 2 * i].revents;
        bool ok = true;
        if (client_events & (POLLIN | POLLHUP | POLLERR)) {
          ok = ReadInto(p.client, p.to_node) && ok;
        }
        if (node_events & (POLLIN | POLLHUP | POLLERR)) {
          ok = ReadInto(p.node, p.answers) && ok;
          TakeAnswers(p);
        }
        ok = Flush(p.node, p.to_node) && ok;
        ok = Flush(p.client, p.to_client) && ok;
        if (!ok || (p.closing && p.to_client.empty())) {
          Close(p);
          p.closing = true;
        }
      }
      std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
      if (fds[1].revents & POLLIN) Accept();
    }
  }

  const uint16_t target_port_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<Pair> pairs_;
  std::map<std::string, std::string> rewrites_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  bool partitioned_ = false;
  bool armed_ = false;
  size_t cut_after_ = 0;
  int cuts_ = 0;
  std::thread thread_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CLUSTER_TCP_PROXY_H_
