// quintera-cluster: writes cluster descriptors and manages a cluster's
// members through its leader.
//
//   quintera-cluster describe --database NAME --nodes A,B,C
//                             [--connect-timeout-ms N] [--request-timeout-ms N]
//   quintera-cluster status   (--nodes A,B,C | --descriptor FILE)
//   quintera-cluster add      (--nodes ... | --descriptor FILE) --id ID
//                             --address HOST:PORT [--role voter|standby|spare]
//   quintera-cluster remove   (--nodes ... | --descriptor FILE)
//                             (--id ID | --address HOST:PORT)
//
// describe prints the descriptor; redirect it into the file scripts open.
// status prints one line per member: id, address, role, and "leader" for
// the leader. add makes the node with that id (printed by quintera-node
// when it starts) a member with the role (voter by default); run against a
// member, it changes the member's role.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "remote/descriptor.h"
#include "remote/leader.h"
#include "tools/common/options.h"

namespace {

using namespace sqlite3vb::remote;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "usage: quintera-cluster describe --database NAME --nodes A,B,C\n"
    "                                 [--connect-timeout-ms N] "
    "[--request-timeout-ms N]\n"
    "       quintera-cluster status (--nodes A,B,C | --descriptor FILE)\n"
    "       quintera-cluster add (--nodes ... | --descriptor FILE) --id ID\n"
    "                            --address HOST:PORT [--role "
    "voter|standby|spare]\n"
    "       quintera-cluster remove (--nodes ... | --descriptor FILE)\n"
    "                               (--id ID | --address HOST:PORT)\n";

int Usage(const std::string& error) {
  std::fputs(error.c_str(), stderr);
  std::fputs(kUsage, stderr);
  return 2;
}

int Failed(const std::string& what) {
  std::fprintf(stderr, "quintera-cluster: %s\n", what.c_str());
  return 1;
}

bool ParseUnsigned(const std::string& text, uint64_t& value) {
  if (text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 20) {
    return false;
  }
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::kVoter:
      return "voter";
    case Role::kStandby:
      return "standby";
    case Role::kSpare:
      return "spare";
  }
  return "?";
}

// The member list and timeouts from --nodes or --descriptor.
bool Target(quintera::tools::Options& options, Descriptor& d,
            std::string& error) {
  std::vector<std::string> nodes;
  std::string file;
  if (!options.TakeList("--nodes", nodes) ||
      !options.Take("--descriptor", file)) {
    error = options.error();
    return false;
  }
  if (nodes.empty() == file.empty()) {
    error = "give either --nodes or --descriptor\n";
    return false;
  }
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
      error = "cannot read " + file + "\n";
      return false;
    }
    if (!ParseDescriptor(text, d, error)) {
      error = file + ": " + error + "\n";
      return false;
    }
    return true;
  }
  for (const auto& n : nodes) {
    if (!ParseAddress(n)) {
      error = "malformed node address " + n + "\n";
      return false;
    }
  }
  d.nodes = nodes;
  return true;
}

int Describe(quintera::tools::Options& options) {
  Descriptor d;
  std::string connect;
  std::string request;
  if (!options.Take("--database", d.database) ||
      !options.TakeList("--nodes", d.nodes) ||
      !options.Take("--connect-timeout-ms", connect) ||
      !options.Take("--request-timeout-ms", request) || !options.Done()) {
    return Usage(options.error());
  }
  if (!connect.empty())
    d.connect_timeout = milliseconds(std::atol(connect.c_str()));
  if (!request.empty())
    d.request_timeout = milliseconds(std::atol(request.c_str()));
  const std::string text = FormatDescriptor(d);
  // What is printed must read back: the same checks a client makes.
  Descriptor check;
  std::string error;
  if (!ParseDescriptor(text, check, error)) return Failed(error);
  std::fputs(text.c_str(), stdout);
  return 0;
}

int Status(const Descriptor& d) {
  Error e;
  auto c = ConnectToLeader(d.nodes, d.connect_timeout, d.request_timeout, e);
  if (c == nullptr) return Failed(e.message);
  NodeInfo leader;
  std::vector<NodeInfo> nodes;
  if (!c->Leader(leader, e) || !c->Cluster(nodes, e)) return Failed(e.message);
  for (const auto& n : nodes) {
    std::printf("%llu %s %s%s\n", static_cast<unsigned long long>(n.id),
                n.address.c_str(), RoleName(n.role),
                n.id == leader.id ? " leader" : "");
  }
  return 0;
}

int Add(quintera::tools::Options& options, const Descriptor& d) {
  std::string id_text;
  std::string address;
  std::string role_text = "voter";
  if (!options.Take("--id", id_text) || !options.Take("--address", address) ||
      !options.Take("--role", role_text) || !options.Done()) {
    return Usage(options.error());
  }
  uint64_t id = 0;
  if (!ParseUnsigned(id_text, id) || id == 0)
    return Usage("--id takes a node id\n");
  if (!ParseAddress(address)) return Usage("malformed --address\n");
  Role role = Role::kVoter;
  if (role_text == "standby") {
    role = Role::kStandby;
  } else if (role_text == "spare") {
    role = Role::kSpare;
  } else if (role_text != "voter") {
    return Usage("--role is voter, standby or spare\n");
  }
  Error e;
  auto c = ConnectToLeader(d.nodes, d.connect_timeout, d.request_timeout, e);
  if (c == nullptr) return Failed(e.message);
  std::vector<NodeInfo> nodes;
  if (!c->Cluster(nodes, e)) return Failed(e.message);
  bool member = false;
  for (const auto& n : nodes) member = member || n.id == id;
  // A new member joins as a spare; it then takes its role.
  if (!member && !c->Add(id, address, e)) return Failed(e.message);
  if (role != Role::kSpare && !c->Assign(id, role, e)) return Failed(e.message);
  return 0;
}

int Remove(quintera::tools::Options& options, const Descriptor& d) {
  std::string id_text;
  std::string address;
  if (!options.Take("--id", id_text) || !options.Take("--address", address) ||
      !options.Done() || id_text.empty() == address.empty()) {
    return Usage(options.error().empty() ? "give either --id or --address\n"
                                         : options.error());
  }
  Error e;
  auto c = ConnectToLeader(d.nodes, d.connect_timeout, d.request_timeout, e);
  if (c == nullptr) return Failed(e.message);
  std::vector<NodeInfo> nodes;
  if (!c->Cluster(nodes, e)) return Failed(e.message);
  uint64_t id = 0;
  if (!id_text.empty() && !ParseUnsigned(id_text, id))
    return Usage("--id takes a node id\n");
  for (const auto& n : nodes) {
    if ((id != 0 && n.id == id) || (!address.empty() && n.address == address)) {
      if (!c->Remove(n.id, e)) return Failed(e.message);
      return 0;
    }
  }
  return Failed("no such member");
}

}  // namespace

int main(int argc, char** argv) {
  quintera::tools::Options options(argc, argv);
  const std::string& command = options.command();
  if (command == "describe") return Describe(options);
  if (command != "status" && command != "add" && command != "remove") {
    return Usage("");
  }
  Descriptor d;
  std::string error;
  if (!Target(options, d, error)) return Usage(error);
  if (command == "status") {
    if (!options.Done()) return Usage(options.error());
    return Status(d);
  }
  if (command == "add") return Add(options, d);
  return Remove(options, d);
}
