/*
 * Builds a request message for each call, sends it over the socket, reads one answer into body_
 * and decodes it into the caller's output. The requests go through RoundTrip, which pairs Send
 * with Receive; a query goes on to ReadAllRows, which keeps receiving until the last batch. Body_,
 * deadline_, broken_ and the set of prepared ids are shared between calls, so an answer must be
 * decoded before the next request overwrites it. A failure answered by the node leaves the
 * connection usable, while a lost link or a malformed answer sets broken_ for good.
 */
#include "remote/connection.h"

namespace sqlite3vb::remote {

std::unique_ptr<Connection> Connection::Open(const Address& address,
                                             std::chrono::milliseconds timeout,
                                             Error& error) {
  // One deadline covers both the connect and the version word, so a slow connect leaves less time
  // for the send.
  const auto deadline = Clock::now() + timeout;
  std::string why;
  auto socket = Socket::Connect(address, deadline, why);
  if (socket == nullptr) {
    error = {Error::Kind::kNetwork, 0, why};
    return nullptr;
  }
  uint8_t version[kWord];
  // The word goes out lowest byte first whatever the host's byte order: a value of 0x0102 would be
  // sent as 02, 01 and then zeros. No answer is awaited here.
  uint64_t v = kProtocolVersion;
  for (uint8_t& b : version) {
    b = static_cast<uint8_t>(v);
    v >>= 8;
  }
  if (!socket->Send(version, sizeof version, deadline, why)) {
    error = {Error::Kind::kNetwork, 0, why};
    return nullptr;
  }
  return std::unique_ptr<Connection>(
      new Connection(std::move(socket), address, timeout));
}

// Nothing clears broken_ again, so each later Send is refused. The error's sent flag keeps its
// default of true; a caller that knows nothing was sent must reset it afterwards. The false result
// lets callers return this call directly.
bool Connection::Broken(Error::Kind kind, std::string message, Error& error) {
  broken_ = true;
  error = {kind, 0, std::move(message)};
  return false;
}

// Used while a message is still being built, before any byte is written, so the connection stays
// in step and can take the next request.
bool Connection::Unsendable(Error& error) {
  error = {Error::Kind::kFailure, 25 /* SQLITE_RANGE */,
           "a text holding a NUL character, or more than 255 parameters, "
           "cannot be sent to the cluster"};
  return false;
}

bool Connection::Known(const Statement& statement, Error& error) const {
  if (statements_.count(statement.id) != 0) return true;
  error = {Error::Kind::kFailure, 21 /* SQLITE_MISUSE */,
           "no prepared statement for this handle"};
  return false;
}

bool Connection::Send(MessageWriter& message, Error& error) {
  if (broken_) {
    error = {Error::Kind::kNetwork, 0, "the connection was lost", false};
    return false;
  }
  // Looking for a closed peer before writing is what allows sent to be false: the caller then
  // knows the request never left and could not have taken effect.
  if (socket_->PeerClosed()) {
    Broken(Error::Kind::kNetwork, "connection closed by the node", error);
    error.sent = false;
    return false;
  }
  // Receive works against this same deadline, so sending and the first answer share one budget:
  // with a timeout of 5 s, a send that takes 2 s leaves 3 s for the answer.
  deadline_ = Clock::now() + timeout_;
  const std::vector<uint8_t> bytes = message.Finish();
  std::string why;
  // Part of the message may have gone out before the failure, so sent stays true here.
  if (!socket_->Send(bytes.data(), bytes.size(), deadline_, why)) {
    return Broken(Error::Kind::kNetwork, why, error);
  }
  return true;
}

bool Connection::Receive(Response expected, Error& error) {
  uint8_t raw[kHeaderSize];
  std::string why;
  if (!socket_->Receive(raw, sizeof raw, deadline_, why)) {
    return Broken(Error::Kind::kNetwork, why, error);
  }
  const Header header = DecodeHeader(raw);
  // The length comes from the peer and is checked before the buffer is resized to it. The body is
  // then left unread, so the stream is out of step and the connection has to be given up.
  if (header.words > kMaxBodyWords) return Malformed(error);
  body_.resize(static_cast<size_t>(header.words) * kWord);
  if (!body_.empty() &&
      !socket_->Receive(body_.data(), body_.size(), deadline_, why)) {
    return Broken(Error::Kind::kNetwork, why, error);
  }
  // By now the failure's body has been read in full, so the stream stands at the next message and
  // broken_ is left alone. Only a failure that cannot be decoded ends the connection.
  if (header.type == static_cast<uint8_t>(Response::kFailure) &&
      expected != Response::kFailure) {
    Reader reader(body_.data(), body_.size());
    Error failure{Error::Kind::kFailure, 0, {}};
    if (!reader.U64(failure.code) || !reader.Text(failure.message)) {
      return Malformed(error);
    }
    error = std::move(failure);
    return false;
  }
  if (header.type != static_cast<uint8_t>(expected)) return Malformed(error);
  return true;
}

bool Connection::RoundTrip(MessageWriter& message, Response expected,
                           Error& error) {
  return Send(message, error) && Receive(expected, error);
}

bool Connection::Leader(NodeInfo& leader, Error& error) {
  MessageWriter m(Request::kLeader);
  m.U64(0);
  if (!RoundTrip(m, Response::kServer, error)) return false;
  Reader r(body_.data(), body_.size());
  // The answer holds just an id and an address, so the role is filled in here and not learned from
  // the node.
  leader.role = Role::kVoter;
  if (!r.U64(leader.id) || !r.Text(leader.address)) return Malformed(error);
  return true;
}

bool Connection::Register(uint64_t client_id, Error& error) {
  MessageWriter m(Request::kClient);
  m.U64(client_id);
  return RoundTrip(m, Response::kWelcome, error);
}

bool Connection::OpenDatabase(std::string_view name, uint32_t& db,
                              Error& error) {
  MessageWriter m(Request::kOpen);
  if (!m.Text(name)) return Unsendable(error);
  m.U64(0);
  m.Text("volatile");  // unused by the node; the field must be present
  if (!RoundTrip(m, Response::kDb, error)) return false;
  Reader r(body_.data(), body_.size());
  uint32_t pad = 0;
  // The database id is the first half of the word; the second half is read only to complete the
  // pair and is dropped.
  if (!r.U32Pair(db, pad)) return Malformed(error);
  return true;
}

namespace {

bool ReadResult(const std::vector<uint8_t>& body, ExecResult& result) {
  Reader r(body.data(), body.size());
  return r.I64(result.last_insert_id) && r.I64(result.rows_affected);
}

}  // namespace

bool Connection::ExecSql(uint32_t db, std::string_view sql,
                         std::span<const Value> params, ExecResult& result,
                         Error& error) {
  MessageWriter m(Request::kExecSql);
  m.U64(db);
  if (!m.Text(sql) || !m.Params(params)) return Unsendable(error);
  if (!RoundTrip(m, Response::kResult, error)) return false;
  if (!ReadResult(body_, result)) return Malformed(error);
  return true;
}

// Expects the first batch to be in body_ already, put there by the caller's RoundTrip. Batches of
// 100, 100 and 30 rows make `before` 0, 100 and 200, and the loop ends with 230 rows when `more`
// is false.
bool Connection::ReadAllRows(RowsBatch& rows, Error& error) {
  rows = RowsBatch{};
  for (;;) {
    const size_t before = rows.rows.size();
    if (!DecodeRows(body_.data(), body_.size(), rows)) return Malformed(error);
    // The node streams the next batch on its own; each is read before any
    // other request may be sent.
    if (!rows.more) return true;
    if (rows.rows.size() == before) {
      // A batch to be continued that holds no row: the next row does not
      // fit the node's message (very many columns), and the node would
      // send such batches without end. The link is dropped to stop it.
      return Broken(Error::Kind::kProtocol,
                    "a row of the result is too wide for the node to send "
                    "(too many columns)",
                    error);
    }
    // Each further batch gets a fresh timeout, so a long result may take longer than timeout_ in
    // all, as long as no single batch does.
    deadline_ = Clock::now() + timeout_;
    if (!Receive(Response::kRows, error)) {
      // A failure in the middle of the rows ends the query; the rows read
      // so far are kept for the caller.
      return false;
    }
  }
}

bool Connection::QuerySql(uint32_t db, std::string_view sql,
                          std::span<const Value> params, RowsBatch& rows,
                          Error& error) {
  MessageWriter m(Request::kQuerySql);
  m.U64(db);
  if (!m.Text(sql) || !m.Params(params)) return Unsendable(error);
  if (!RoundTrip(m, Response::kRows, error)) return false;
  return ReadAllRows(rows, error);
}

bool Connection::Prepare(uint32_t db, std::string_view sql,
                         Statement& statement, Error& error) {
  MessageWriter m(Request::kPrepare);
  m.U64(db);
  if (!m.Text(sql)) return Unsendable(error);
  if (!RoundTrip(m, Response::kStmt, error)) return false;
  Reader r(body_.data(), body_.size());
  if (!r.U32Pair(statement.db, statement.id) || !r.U64(statement.parameters)) {
    return Malformed(error);
  }
  // Recorded only once the answer has been decoded, so Known accepts just those ids the node has
  // really handed out on this connection.
  statements_.insert(statement.id);
  return true;
}

bool Connection::Exec(const Statement& statement, std::span<const Value> params,
                      ExecResult& result, Error& error) {
  if (!Known(statement, error)) return false;
  MessageWriter m(Request::kExec);
  m.U32Pair(statement.db, statement.id);
  if (!m.Params(params)) return Unsendable(error);
  if (!RoundTrip(m, Response::kResult, error)) return false;
  if (!ReadResult(body_, result)) return Malformed(error);
  return true;
}

bool Connection::Query(const Statement& statement,
                       std::span<const Value> params, RowsBatch& rows,
                       Error& error) {
  if (!Known(statement, error)) return false;
  MessageWriter m(Request::kQuery);
  m.U32Pair(statement.db, statement.id);
  if (!m.Params(params)) return Unsendable(error);
  if (!RoundTrip(m, Response::kRows, error)) return false;
  return ReadAllRows(rows, error);
}

bool Connection::Finalize(const Statement& statement, Error& error) {
  if (!Known(statement, error)) return false;
  MessageWriter m(Request::kFinalize);
  m.U32Pair(statement.db, statement.id);
  if (!RoundTrip(m, Response::kEmpty, error)) return false;
  // The id is forgotten only after the node confirms. If the node answers with a failure, the
  // statement stays known and Finalize can be called again.
  statements_.erase(statement.id);
  return true;
}

bool Connection::Cluster(std::vector<NodeInfo>& nodes, Error& error) {
  MessageWriter m(Request::kCluster);
  m.U64(1);  // format 1: id, address and role
  if (!RoundTrip(m, Response::kServers, error)) return false;
  Reader r(body_.data(), body_.size());
  uint64_t count = 0;
  // A node entry takes at least three words: id, address and role. With 12 words left after the
  // count, at most 4 entries can follow, so a larger count is refused before it can size the
  // vector.
  if (!r.U64(count) || count > r.Remaining() / (3 * kWord)) {
    return Malformed(error);
  }
  nodes.assign(static_cast<size_t>(count), NodeInfo{});
  for (NodeInfo& n : nodes) {
    uint64_t role = 0;
    // The role is checked before the cast below, so no value above 2 reaches the enum. On a
    // malformed entry `nodes` is left partly filled.
    if (!r.U64(n.id) || !r.Text(n.address) || !r.U64(role) || role > 2) {
      return Malformed(error);
    }
    n.role = static_cast<Role>(role);
  }
  return true;
}

// As with Assign, Remove and Transfer below, the empty answer is the whole confirmation; a refusal
// by the node arrives as a kFailure error and the connection stays usable.
bool Connection::Add(uint64_t id, std::string_view address, Error& error) {
  MessageWriter m(Request::kAdd);
  m.U64(id);
  if (!m.Text(address)) return Unsendable(error);
  return RoundTrip(m, Response::kEmpty, error);
}

bool Connection::Assign(uint64_t id, Role role, Error& error) {
  MessageWriter m(Request::kAssign);
  m.U64(id);
  m.U64(static_cast<uint64_t>(role));
  return RoundTrip(m, Response::kEmpty, error);
}

bool Connection::Remove(uint64_t id, Error& error) {
  MessageWriter m(Request::kRemove);
  m.U64(id);
  return RoundTrip(m, Response::kEmpty, error);
}

bool Connection::Transfer(uint64_t id, Error& error) {
  MessageWriter m(Request::kTransfer);
  m.U64(id);
  return RoundTrip(m, Response::kEmpty, error);
}

}  // namespace sqlite3vb::remote
