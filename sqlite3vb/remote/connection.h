// One client connection to one node: the version word, then one request and
// its response at a time. A connection is used by one thread at a time (the
// engine holds its connection's lock around every call).
//
// A call fails in one of three ways (Error::kind): the node answered with a
// failure (its SQLite result code and message), the link broke or timed out
// (the connection is dead from then on, and whether a request sent took
// effect is unknown), or the node's answer was malformed (also fatal).
#ifndef SQLITE3VB_REMOTE_CONNECTION_H_
#define SQLITE3VB_REMOTE_CONNECTION_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "remote/socket.h"
#include "remote/wire.h"

namespace sqlite3vb::remote {

// SQLite's extended codes a node uses for leadership.
inline constexpr uint64_t kNotLeader = 10 | (40 << 8);
inline constexpr uint64_t kLeadershipLost = 10 | (41 << 8);

struct Error {
  enum class Kind { kNone, kFailure, kNetwork, kProtocol };
  Kind kind = Kind::kNone;
  uint64_t code = 0;  // the node's result code, for kFailure
  std::string message;
  // For kNetwork and kProtocol: whether the request may have reached the
  // node (false when the link was found gone before it was sent).
  bool sent = true;
};

struct NodeInfo {
  uint64_t id = 0;
  std::string address;
  Role role = Role::kVoter;
  bool operator==(const NodeInfo&) const = default;
};

struct ExecResult {
  int64_t last_insert_id = 0;
  int64_t rows_affected = 0;
};

struct Statement {
  uint32_t db = 0;
  uint32_t id = 0;
  uint64_t parameters = 0;
};

class Connection {
 public:
  // Connects and sends the protocol version. `timeout` bounds the connect
  // and, from then on, every request's whole round trip.
  static std::unique_ptr<Connection> Open(const Address& address,
                                          std::chrono::milliseconds timeout,
                                          Error& error);

  const Address& address() const { return address_; }
  bool broken() const { return broken_; }

  // The leader as this node knows it (id 0 and an empty address when it
  // knows none).
  bool Leader(NodeInfo& leader, Error& error);
  bool Register(uint64_t client_id, Error& error);
  bool OpenDatabase(std::string_view name, uint32_t& db, Error& error);

  bool ExecSql(uint32_t db, std::string_view sql, std::span<const Value> params,
               ExecResult& result, Error& error);
  // Runs the first statement of `sql` and reads all its rows.
  bool QuerySql(uint32_t db, std::string_view sql,
                std::span<const Value> params, RowsBatch& rows, Error& error);

  bool Prepare(uint32_t db, std::string_view sql, Statement& statement,
               Error& error);
  bool Exec(const Statement& statement, std::span<const Value> params,
            ExecResult& result, Error& error);
  bool Query(const Statement& statement, std::span<const Value> params,
             RowsBatch& rows, Error& error);
  // A statement this connection did not prepare, or has finalized, is
  // refused here with SQLITE_MISUSE: a node closes the connection on an
  // unknown statement id, and may fail later.
  bool Finalize(const Statement& statement, Error& error);

  // The cluster's configuration: every node with its role.
  bool Cluster(std::vector<NodeInfo>& nodes, Error& error);
  bool Add(uint64_t id, std::string_view address, Error& error);
  bool Assign(uint64_t id, Role role, Error& error);
  bool Remove(uint64_t id, Error& error);
  // Hands leadership to node `id` (0: the node picks).
  bool Transfer(uint64_t id, Error& error);

 private:
  Connection(std::unique_ptr<Socket> socket, Address address,
             std::chrono::milliseconds timeout)
      : socket_(std::move(socket)),
        address_(std::move(address)),
        timeout_(timeout) {}

  // Sends the message and reads one response into body_. True when the
  // response is of type `expected`; a failure response becomes a kFailure
  // error, anything else a kProtocol error.
  bool Send(MessageWriter& message, Error& error);
  bool Receive(Response expected, Error& error);
  bool RoundTrip(MessageWriter& message, Response expected, Error& error);
  bool ReadAllRows(RowsBatch& rows, Error& error);
  bool Broken(Error::Kind kind, std::string message, Error& error);
  bool Malformed(Error& error) {
    return Broken(Error::Kind::kProtocol, "malformed answer from the node",
                  error);
  }
  static bool Unsendable(Error& error);
  bool Known(const Statement& statement, Error& error) const;

  std::unique_ptr<Socket> socket_;
  Address address_;
  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_{};
  std::vector<uint8_t> body_;
  bool broken_ = false;
  std::unordered_set<uint32_t> statements_;  // prepared, not yet finalized
};

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_CONNECTION_H_
