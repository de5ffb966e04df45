// A cluster descriptor: a small text file that stands where a database file
// would and names a replicated database instead. A user can write one by
// hand:
//
//   quintera-cluster-descriptor
//   version = 1
//   database = orders
//   nodes = 10.0.0.1:9001, 10.0.0.2:9001, 10.0.0.3:9001
//   connect_timeout_ms = 5000
//   request_timeout_ms = 10000
//
// The first line is the header, exactly as shown; then "key = value" lines
// in any order, blank lines and lines starting with '#' ignored. version,
// database and nodes are required, the timeouts optional (defaults as
// shown). connect_timeout_ms bounds finding the leader; request_timeout_ms
// bounds each request's round trip.
#ifndef SQLITE3VB_REMOTE_DESCRIPTOR_H_
#define SQLITE3VB_REMOTE_DESCRIPTOR_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sqlite3vb::remote {

inline constexpr std::string_view kDescriptorHeader =
    "quintera-cluster-descriptor";

// A descriptor is read whole only up to this size; a larger file that
// starts with the header is refused as malformed.
inline constexpr size_t kMaxDescriptorBytes = 65536;

struct Descriptor {
  int version = 1;
  std::string database;
  std::vector<std::string> nodes;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds request_timeout{10000};
};

// True when `start` (the first bytes of a file) begins with the header
// line; such a file is a descriptor, valid or not.
bool LooksLikeDescriptor(std::string_view start);

// Parses a whole descriptor. False with `error` set (naming the line and
// what is wrong) when it is malformed.
bool ParseDescriptor(std::string_view text, Descriptor& descriptor,
                     std::string& error);

// The descriptor as text, in the form ParseDescriptor reads.
std::string FormatDescriptor(const Descriptor& descriptor);

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_DESCRIPTOR_H_
