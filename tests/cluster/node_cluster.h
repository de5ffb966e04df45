// Nodes of a test cluster, each a quintera-node process on a free loopback
// port with its data in a temporary folder. Every process started here is
// killed and reaped by the destructor, and dies with the test process
// should that end first (parent-death signal), so no node outlives a run.
#ifndef QUINTERA_TESTS_CLUSTER_NODE_CLUSTER_H_
#define QUINTERA_TESTS_CLUSTER_NODE_CLUSTER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "remote/leader.h"
#include "support/temp_dir.h"

namespace quintera::testing {

// A port nothing listens on at the moment of the call.
inline uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

class NodeCluster {
 public:
  // Starts `size` nodes (the first forms the cluster, the others join it)
  // and returns once every one serves as a voter. `latency_ms` tunes the
  // nodes' timers (the election timeout is 15 times it): tests that kill
  // leaders want elections quick, the others want no election at all on
  // a loaded machine.
  explicit NodeCluster(size_t size, unsigned latency_ms = 100)
      : latency_ms_(latency_ms) {
    nodes_.resize(size);
    for (size_t i = 0; i < size; ++i) {
      nodes_[i].data = dir_.path() / ("node" + std::to_string(i));
      Launch(i, /*first_start=*/true);
    }
  }
  ~NodeCluster() {
    for (size_t i = 0; i < nodes_.size(); ++i) Kill(i);
    if (::testing::Test::HasFailure() ||
        ::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
      for (size_t i = 0; i < nodes_.size(); ++i) {
        std::ifstream in(Log(i));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::fprintf(stderr, "--- node %zu (%s) log:\n%s", i,
                     nodes_[i].address.c_str(), text.c_str());
      }
    }
  }
  NodeCluster(const NodeCluster&) = delete;
  NodeCluster& operator=(const NodeCluster&) = delete;

  size_t size() const { return nodes_.size(); }
  const std::string& address(size_t i) const { return nodes_[i].address; }
  std::vector<std::string> addresses() const {
    std::vector<std::string> out;
    for (const auto& n : nodes_) out.push_back(n.address);
    return out;
  }
  bool running(size_t i) const { return nodes_[i].pid > 0; }
  pid_t pid(size_t i) const { return nodes_[i].pid; }

  // SIGKILL and reap; nothing if it is not running.
  void Kill(size_t i) {
    Node& n = nodes_[i];
    if (n.pid <= 0) return;
    ::kill(n.pid, SIGCONT);
    ::kill(n.pid, SIGKILL);
    ::waitpid(n.pid, nullptr, 0);
    n.pid = -1;
  }
  // SIGTERM (the node hands leadership over and stops); waits up to 20 s,
  // then kills. Returns the exit status, -1 when it had to be killed.
  int Stop(size_t i) {
    Node& n = nodes_[i];
    if (n.pid <= 0) return -1;
    ::kill(n.pid, SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(n.pid, &status, WNOHANG) == n.pid) {
        n.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill(i);
    return -1;
  }
  void Freeze(size_t i) { ::kill(nodes_[i].pid, SIGSTOP); }
  void Thaw(size_t i) { ::kill(nodes_[i].pid, SIGCONT); }
  // Starts a stopped node again on its address with its data.
  void Restart(size_t i) { Launch(i, /*first_start=*/false); }

  // The index of the node that leads, once every running node that answers
  // names the same one and that one says it leads (a leader cut off for a
  // while may still think it leads until it hears of the new term); waits
  // up to `timeout` for that.
  size_t Leader(
      std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
    namespace remote = sqlite3vb::remote;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string named;
      bool agreed = true;
      for (size_t i = 0; i < nodes_.size() && agreed; ++i) {
        if (!running(i)) continue;
        remote::Error e;
        auto c =
            remote::Connection::Open(*remote::ParseAddress(nodes_[i].address),
                                     std::chrono::milliseconds(500), e);
        remote::NodeInfo leader;
        if (c == nullptr || !c->Leader(leader, e)) continue;  // frozen or gone
        if (leader.address.empty() ||
            (!named.empty() && leader.address != named)) {
          agreed = false;
        }
        named = leader.address;
      }
      if (agreed && !named.empty()) {
        for (size_t i = 0; i < nodes_.size(); ++i) {
          if (nodes_[i].address == named && running(i)) return i;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("no leader elected");
  }

 private:
  struct Node {
    std::filesystem::path data;
    std::string address;
    pid_t pid = -1;
    size_t log_seen = 0;
  };

  std::filesystem::path Log(size_t i) const {
    return dir_.path() / ("node" + std::to_string(i) + ".log");
  }

  // Starts node i and waits for its "serving" line. On a first start a
  // port taken meanwhile by someone else is replaced by another.
  void Launch(size_t i, bool first_start) {
    Node& n = nodes_[i];
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (first_start) {
        std::filesystem::remove_all(n.data);
        n.address = "127.0.0.1:" + std::to_string(FreePort());
      }
      std::vector<std::string> args = {QUINTERA_NODE_PATH,
                                       "start",
                                       "--data",
                                       n.data.string(),
                                       "--address",
                                       n.address,
                                       "--network-latency-ms",
                                       std::to_string(latency_ms_)};
      if (first_start && i > 0) {
        args.push_back("--join");
        args.push_back(nodes_[0].address);
      }
      const std::string log = Log(i).string();
      const pid_t parent = ::getpid();
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      n.pid = pid;
      if (WaitServing(i)) return;
      Kill(i);
    }
    throw std::runtime_error("node " + std::to_string(i) + " did not start");
  }

  bool WaitServing(size_t i) {
    Node& n = nodes_[i];
    const std::string line = "serving on " + n.address;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(Log(i));
      std::string text((std::istreambuf_iterator<char>(in)), {});
      // Count the lines of this start only: a restart appends to the log.
      if (text.find(line, n.log_seen) != std::string::npos) {
        n.log_seen = text.size();
        return true;
      }
      int status = 0;
      if (::waitpid(n.pid, &status, WNOHANG) == n.pid) {
        n.pid = -1;
        n.log_seen = text.size();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  unsigned latency_ms_;
  TempDir dir_;
  std::vector<Node> nodes_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CLUSTER_NODE_CLUSTER_H_
