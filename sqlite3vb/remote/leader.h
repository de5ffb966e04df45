// Finding the cluster's leader: every node knows who leads (once one is
// elected), so the first node that answers names it; the connection kept is
// one to the node that itself says it leads, registered as a client.
#ifndef SQLITE3VB_REMOTE_LEADER_H_
#define SQLITE3VB_REMOTE_LEADER_H_

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "remote/connection.h"

namespace sqlite3vb::remote {

// Tries the addresses in turn, in rounds with a growing pause between them
// (50 ms doubling up to 500 ms), until a leader answers or `timeout` has
// passed since the call. Each connection it makes uses `request_timeout`
// (capped by what is left of `timeout`) for its requests. On failure the
// error says "cluster unreachable: " and the addresses, and why.
std::unique_ptr<Connection> ConnectToLeader(
    std::span<const std::string> addresses, std::chrono::milliseconds timeout,
    std::chrono::milliseconds request_timeout, Error& error);

// "a, b, c": the addresses as a list for messages.
std::string JoinAddresses(std::span<const std::string> addresses);

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_LEADER_H_
