// quintera-node: runs one node of a replicated database cluster in the
// foreground until SIGTERM or SIGINT.
//
//   quintera-node start --data DIR --address HOST:PORT [--join HOST:PORT,...]
//                       [--network-latency-ms N] [--trusted-network]
//
// The first node of a cluster starts without --join and forms a cluster of
// one; every other node names one or more members with --join, is added as
// a voter, and from then on restarts without needing --join again. On
// SIGTERM a leader first hands leadership to another voter, so the cluster
// does not wait out an election, then the node stops.
//
// Node and client traffic is not encrypted or authenticated, so the node
// listens on a loopback address only, unless --trusted-network says the
// network it binds to is private to the cluster and its clients.
#include <arpa/inet.h>
// libdqlite's header declares C functions without extern "C".
extern "C" {
#include <dqlite.h>
}
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "remote/leader.h"
#include "tools/common/options.h"

namespace {

using namespace sqlite3vb::remote;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "usage: quintera-node start --data DIR --address HOST:PORT\n"
    "                           [--join HOST:PORT[,HOST:PORT...]]\n"
    "                           [--network-latency-ms N] [--trusted-network]\n";

struct Settings {
  std::filesystem::path data;
  std::string address;
  std::vector<std::string> join;
  unsigned latency_ms = 0;
  bool trusted_network = false;
};

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// The node's identity, kept in its data folder: its id and whether it has
// joined its cluster (the first node has by definition).
struct Identity {
  uint64_t id = 0;
  bool joined = false;
};

std::filesystem::path IdentityFile(const Settings& s) {
  return s.data / "quintera-node.id";
}

std::optional<Identity> ReadIdentity(const Settings& s) {
  std::ifstream in(IdentityFile(s));
  if (!in) return std::nullopt;
  Identity identity;
  std::string joined;
  if (!(in >> identity.id >> joined) || identity.id == 0) return std::nullopt;
  identity.joined = joined == "joined";
  return identity;
}

bool WriteIdentity(const Settings& s, const Identity& identity) {
  const auto file = IdentityFile(s);
  const auto temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << identity.id << ' ' << (identity.joined ? "joined" : "pending")
        << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  return !ec;
}

// Adds this node to the cluster as a voter through the leader, retrying
// while the cluster elects one (up to 60 s).
bool Join(const Settings& s, uint64_t id) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::string why;
  while (Clock::now() < deadline) {
    Error e;
    auto c = ConnectToLeader(s.join, milliseconds(5000), milliseconds(5000), e);
    if (c != nullptr) {
      std::vector<NodeInfo> nodes;
      if (c->Cluster(nodes, e)) {
        const NodeInfo* self = nullptr;
        for (const auto& n : nodes) {
          if (n.id == id) self = &n;
        }
        if (self != nullptr && self->role == Role::kVoter) return true;
        if ((self != nullptr || c->Add(id, s.address, e)) &&
            c->Assign(id, Role::kVoter, e)) {
          return true;
        }
      }
    }
    why = e.message;
    std::this_thread::sleep_for(milliseconds(200));
  }
  std::fprintf(stderr, "quintera-node: could not join the cluster: %s\n",
               why.c_str());
  return false;
}

// When this node leads, hands leadership to another voter that takes it.
void HandOver(const Settings& s, uint64_t id) {
  Error e;
  const auto self = ParseAddress(s.address);
  auto c = Connection::Open(*self, milliseconds(2000), e);
  NodeInfo leader;
  if (c == nullptr || !c->Leader(leader, e) || leader.id != id) return;
  std::vector<NodeInfo> nodes;
  if (!c->Cluster(nodes, e)) return;
  for (const auto& n : nodes) {
    if (n.id == id || n.role != Role::kVoter) continue;
    if (c->Transfer(n.id, e)) {
      std::fprintf(stderr, "quintera-node: leadership handed to node %llu\n",
                   static_cast<unsigned long long>(n.id));
      return;
    }
  }
  std::fprintf(stderr, "quintera-node: no voter took leadership: %s\n",
               e.message.c_str());
}

int Fail(const char* what, dqlite_node* node) {
  std::fprintf(stderr, "quintera-node: %s: %s\n", what,
               node != nullptr ? dqlite_node_errmsg(node) : "");
  return 1;
}

int Start(const Settings& s) {
  const auto address = ParseAddress(s.address);
  if (!address) {
    std::fprintf(stderr, "quintera-node: malformed address %s\n",
                 s.address.c_str());
    return 2;
  }
  for (const auto& j : s.join) {
    if (!ParseAddress(j)) {
      std::fprintf(stderr, "quintera-node: malformed --join address %s\n",
                   j.c_str());
      return 2;
    }
  }
  if (!IsLoopback(address->host) && !s.trusted_network) {
    std::fprintf(stderr,
                 "quintera-node: %s is not a loopback address; cluster traffic "
                 "is neither encrypted nor authenticated, so pass "
                 "--trusted-network only if that network is private to the "
                 "cluster and its clients\n",
                 s.address.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(s.data, ec);
  if (ec) {
    std::fprintf(stderr, "quintera-node: cannot create %s: %s\n",
                 s.data.c_str(), ec.message().c_str());
    return 1;
  }
  std::filesystem::permissions(s.data, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);

  auto identity = ReadIdentity(s);
  if (!identity) {
    identity =
        s.join.empty()
            ? Identity{1, true}
            : Identity{dqlite_generate_node_id(s.address.c_str()), false};
    if (!WriteIdentity(s, *identity)) {
      std::fprintf(stderr, "quintera-node: cannot write %s\n",
                   IdentityFile(s).c_str());
      return 1;
    }
  }
  if (!identity->joined && s.join.empty()) {
    std::fprintf(stderr,
                 "quintera-node: this node has not joined its cluster "
                 "yet: pass --join\n");
    return 2;
  }

  // SIGTERM and SIGINT are taken by sigwait below; blocked before the
  // node's thread starts, so that thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  dqlite_node* node = nullptr;
  if (dqlite_node_create(identity->id, s.address.c_str(), s.data.c_str(),
                         &node) != 0) {
    return Fail("cannot create the node", node);
  }
  if (dqlite_node_set_bind_address(node, s.address.c_str()) != 0) {
    return Fail("cannot bind", node);
  }
  if (s.latency_ms != 0 &&
      dqlite_node_set_network_latency_ms(node, s.latency_ms) != 0) {
    return Fail("bad network latency", node);
  }
  if (dqlite_node_start(node) != 0) return Fail("cannot start", node);

  if (!identity->joined) {
    if (!Join(s, identity->id)) {
      dqlite_node_stop(node);
      dqlite_node_destroy(node);
      return 1;
    }
    identity->joined = true;
    WriteIdentity(s, *identity);
  }
  std::printf("quintera-node: node %llu serving on %s\n",
              static_cast<unsigned long long>(identity->id), s.address.c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  HandOver(s, identity->id);
  dqlite_node_stop(node);
  dqlite_node_destroy(node);
  std::fprintf(stderr, "quintera-node: node %llu stopped\n",
               static_cast<unsigned long long>(identity->id));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quintera::tools::Options options(argc, argv);
  if (options.command() != "start") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Settings s;
  std::string latency;
  if (!options.Take("--data", s.data) ||
      !options.Take("--address", s.address) ||
      !options.TakeList("--join", s.join) ||
      !options.Take("--network-latency-ms", latency) ||
      !options.Flag("--trusted-network", s.trusted_network) ||
      !options.Done() || s.data.empty() || s.address.empty()) {
    std::fputs(options.error().c_str(), stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!latency.empty()) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(latency.c_str(), &end, 10);
    if (*end != '\0' || v == 0 || v > 3600000) {
      std::fputs("quintera-node: --network-latency-ms takes 1-3600000\n",
                 stderr);
      return 2;
    }
    s.latency_ms = static_cast<unsigned>(v);
  }
  return Start(s);
}
