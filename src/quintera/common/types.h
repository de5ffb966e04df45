// The scalar conventions every layer shares: Boolean, Long and String.
#ifndef QUINTERA_COMMON_TYPES_H_
#define QUINTERA_COMMON_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quintera {

// 16-bit automation Boolean: True is -1 (all bits set), False is 0, and
// negation is bitwise.
using Boolean = int16_t;
inline constexpr Boolean kTrue = -1;
inline constexpr Boolean kFalse = 0;
constexpr Boolean ToBoolean(bool value) { return value ? kTrue : kFalse; }

// 32-bit signed integer; arithmetic on it goes through long_math.h.
using Long = int32_t;

// UTF-16 text. An empty String and an omitted String argument are the same.
using String = std::u16string;
using StringView = std::u16string_view;

}  // namespace quintera

#endif  // QUINTERA_COMMON_TYPES_H_
