/*
 * Reads the text of a cluster descriptor into a Descriptor and writes one back as text.
 * LooksLikeDescriptor tests the header line alone; ParseDescriptor runs it first, then takes the
 * remaining lines as key = value pairs and stops at the first one it cannot accept, naming its
 * line number. Missing required keys are found only after the last line. FormatDescriptor checks
 * nothing, so its output parses again only if the fields were valid.
 */
#include "remote/descriptor.h"

#include <charconv>

#include "remote/socket.h"

namespace sqlite3vb::remote {

namespace {

// Both limits are also spelled out in ParseDescriptor's error texts, which must be changed along
// with them.
constexpr size_t kMaxNodes = 64;
constexpr long kMaxTimeoutMs = 600000;  // ten minutes

// A carriage return is dropped only at the end, which lets files with CRLF line ends parse. The
// result is a view into the caller's text and lives no longer than it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool ValidDatabaseName(std::string_view name) {
  // "." and ".." consist of allowed characters, so the loop below would let them through.
  if (name.empty() || name.size() > 255 || name == "." || name == "..")
    return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ParseMilliseconds(std::string_view text, std::chrono::milliseconds& out) {
  long value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "500ms" stops at the m and is refused. "-5" parses but falls
  // below 1, and a number too large for long is reported through ec. `out` is written only on
  // success.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMaxTimeoutMs) {
    return false;
  }
  out = std::chrono::milliseconds(value);
  return true;
}

}  // namespace

bool LooksLikeDescriptor(std::string_view start) {
  if (start.substr(0, kDescriptorHeader.size()) != kDescriptorHeader)
    return false;
  const std::string_view rest = start.substr(kDescriptorHeader.size());
  // The header must end its line, so a first line that merely starts with the header text does not
  // match.
  return rest.empty() || rest.front() == '\n' || rest.substr(0, 2) == "\r\n";
}

bool ParseDescriptor(std::string_view text, Descriptor& d, std::string& error) {
  if (text.size() > kMaxDescriptorBytes) {
    error = "the descriptor is larger than 64 KiB";
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    error = "the descriptor holds a NUL byte";
    return false;
  }
  if (!LooksLikeDescriptor(text)) {
    error = "the first line is not " + std::string(kDescriptorHeader);
    return false;
  }
  // A failure above leaves the caller's `d` untouched; one found below leaves it reset or partly
  // filled. Keys that are absent keep the defaults set here.
  d = Descriptor{};
  bool have_version = false;
  bool have_database = false;
  bool have_nodes = false;
  size_t line_number = 1;
  // `at` is the position of the newline before the line to be read, so starting from the first one
  // skips the header. For "H\nab\ncd" it is 1 and `next` is 4, which gives a length of 4 - 1 - 1 =
  // 2, "ab".
  size_t at = text.find('\n');
  while (at != std::string_view::npos && at + 1 <= text.size()) {
    const size_t next = text.find('\n', at + 1);
    const std::string_view raw = text.substr(
        at + 1, (next == std::string_view::npos ? text.size() : next) - at - 1);
    // Must come before the `continue` below, or a blank or comment line would be read again
    // without end.
    at = next;
    ++line_number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    // Only the first '=' splits the line, so a value may hold others. A '#' after the key does not
    // start a comment; it belongs to the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + "expected key = value";
      return false;
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (key == "version") {
      if (value != "1") {
        error = where + "unknown descriptor version " + std::string(value) +
                " (this library reads version 1)";
        return false;
      }
      have_version = true;
    } else if (key == "database") {
      if (!ValidDatabaseName(value)) {
        error =
            where +
            "the database name must be 1-255 letters, digits, '.', '-' or '_'";
        return false;
      }
      d.database = value;
      have_database = true;
    } else if (key == "nodes") {
      // A repeated key replaces the earlier value, so a second nodes line starts from an empty
      // list.
      d.nodes.clear();
      std::string_view list = value;
      while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (!ParseAddress(item)) {
          error = where + "malformed node address '" + std::string(item) +
                  "' (expected host:port or [v6]:port)";
          return false;
        }
        d.nodes.emplace_back(item);
        // Tested after the item is added: 64 nodes pass and the 65th fails.
        if (d.nodes.size() > kMaxNodes) {
          error = where + "more than 64 nodes";
          return false;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
      have_nodes = true;
    } else if (key == "connect_timeout_ms" || key == "request_timeout_ms") {
      auto& target =
          key == "connect_timeout_ms" ? d.connect_timeout : d.request_timeout;
      if (!ParseMilliseconds(value, target)) {
        error = where + std::string(key) +
                " must be a whole number of milliseconds, 1-600000";
        return false;
      }
    } else {
      error = where + "unknown key '" + std::string(key) + "'";
      return false;
    }
  }
  // The two timeouts are optional. Of several missing keys only the first is named, in the order
  // version, database, nodes.
  if (!have_version || !have_database || !have_nodes) {
    error = std::string("missing ") + (!have_version    ? "version"
                                       : !have_database ? "database"
                                                        : "nodes");
    return false;
  }
  return true;
}

std::string FormatDescriptor(const Descriptor& d) {
  std::string out(kDescriptorHeader);
  out += "\nversion = 1\ndatabase = " + d.database + "\nnodes = ";
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    if (i != 0) out += ", ";
    out += d.nodes[i];
  }
  out += "\nconnect_timeout_ms = " + std::to_string(d.connect_timeout.count()) +
         "\nrequest_timeout_ms = " + std::to_string(d.request_timeout.count()) +
         "\n";
  return out;
}

}  // namespace sqlite3vb::remote
