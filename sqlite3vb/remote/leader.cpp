/*
 * Searches for the leading node in rounds over the address list. ConnectToLeader parses an
 * address, has Ask open a connection and query the node, and follows the answer with a second Ask
 * when another node is named. Left turns the one overall deadline into the timeout of each
 * attempt. Failures along the way only overwrite `why`, so the final error carries the latest
 * reason.
 */
#include "remote/leader.h"

#include <algorithm>
#include <thread>

namespace sqlite3vb::remote {

namespace {

using std::chrono::milliseconds;

// A passed deadline, or a remainder under one millisecond, still gives 1 ms, so the timeout handed
// on is never zero or negative.
milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(
                                       deadline - Clock::now()));
}

// A connection to `address` if the node there says it leads, else null
// (`leader` then holds whom it names, if anyone).
std::unique_ptr<Connection> Ask(const Address& address, milliseconds timeout,
                                NodeInfo& leader, Error& error) {
  auto c = Connection::Open(address, timeout, error);
  if (c == nullptr || !c->Leader(leader, error)) return nullptr;
  return c;
}

}  // namespace

std::string JoinAddresses(std::span<const std::string> addresses) {
  std::string out;
  for (const std::string& a : addresses) {
    if (!out.empty()) out += ", ";
    out += a;
  }
  return out;
}

std::unique_ptr<Connection> ConnectToLeader(
    std::span<const std::string> addresses, milliseconds timeout,
    milliseconds request_timeout, Error& error) {
  const auto deadline = Clock::now() + timeout;
  milliseconds pause(50);
  std::string why = "no address given";
  for (;;) {
    for (const std::string& text : addresses) {
      const auto address = ParseAddress(text);
      if (!address) {
        why = "malformed address " + text;
        continue;
      }
      NodeInfo leader;
      Error e;
      auto c =
          Ask(*address, std::min(request_timeout, Left(deadline)), leader, e);
      if (c == nullptr) {
        why = text + ": " + e.message;
        continue;
      }
      if (leader.address.empty()) {
        why = "no leader elected";
        continue;
      }
      if (leader.address != text) {
        const auto named = ParseAddress(leader.address);
        // The connection to the node that merely named the leader is dropped before the named one
        // is dialled.
        c.reset();
        if (!named) {
          why = "malformed leader address " + leader.address;
          continue;
        }
        NodeInfo again;
        c = Ask(*named, std::min(request_timeout, Left(deadline)), again, e);
        if (c == nullptr) {
          why = leader.address + ": " + e.message;
          continue;
        }
        // The named node must name itself; an empty or different answer means leadership moved
        // between the two questions.
        if (again.address != leader.address) {
          why = "leader changed during discovery";
          continue;
        }
      }
      if (c->Register(0, e)) return c;
      why = leader.address + ": " + e.message;
    }
    // The deadline is tested only after a whole round, so even a zero timeout tries each address
    // once.
    const auto now = Clock::now();
    if (now >= deadline) break;
    // The last pause ends at the deadline, for one more round.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(500));
  }
  error = {
      Error::Kind::kNetwork, 0,
      "cluster unreachable: " + JoinAddresses(addresses) + " (" + why + ")"};
  return nullptr;
}

}  // namespace sqlite3vb::remote
