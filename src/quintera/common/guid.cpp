/*
 * Turns a Guid into its braced text, writing each field from its highest hex digit down.
 */
#include "quintera/common/guid.h"

namespace quintera {

std::string GuidText(const Guid& g) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  // Leading zeros stay, as the shift starts at the top digit: put(0x1A, 4) appends 001A.
  auto put = [&text](uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      text += kDigits[(value >> shift) & 0xF];
    }
  };
  put(g.data1, 8);
  text += '-';
  put(g.data2, 4);
  text += '-';
  put(g.data3, 4);
  text += '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += '-';
    put(g.data4[i], 2);
  }
  text += '}';
  return text;
}

}  // namespace quintera
