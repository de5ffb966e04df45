/*
 * Splits "host:port" or "[host]:port" into a checked host and a port from 1 to 65535, giving
 * nullopt for malformed text and looking no name up.
 */
#include <charconv>

#include "remote/socket.h"

namespace sqlite3vb::remote {

std::optional<Address> ParseAddress(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // The size test must come first: "[::1]" ends at its bracket, so there is no next character to
    // compare.
    if (close == std::string_view::npos || close + 1 >= text.size() ||
        text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // A bare IPv6 address needs brackets to tell its colons from the port's.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  // A colon gets this far only from the bracketed form.
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == ':' || c == '_' || c == '%';
    if (!ok) return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, ec] =
      std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit without an error, so "80x" yields 80 and only the end
  // check rejects it.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return Address{std::string(host), static_cast<uint16_t>(value)};
}

}  // namespace sqlite3vb::remote
