#include "quintera/common/variant.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "quintera/common/variant_array.h"

namespace quintera {

// Immutable text or bytes shared between copies; the payload follows the
// header in the same allocation.
struct Variant::Shared {
  std::atomic<uint32_t> refs;
  uint32_t size;  // in units: char16_t for text, bytes for kBytes

  static Shared* Make(const void* data, size_t units, size_t unit_size) {
    if (units > UINT32_MAX) throw std::bad_alloc();
    void* raw = std::malloc(sizeof(Shared) + (units + 1) * unit_size);
    if (!raw) throw std::bad_alloc();
    auto* s = new (raw) Shared{{1}, static_cast<uint32_t>(units)};
    if (units) std::memcpy(s->Data(), data, units * unit_size);
    std::memset(static_cast<char*>(s->Data()) + units * unit_size, 0,
                unit_size);
    return s;
  }
  // A text of `units` units, each the value of one byte of `bytes`.
  static Shared* Widen(const char* bytes, size_t units) {
    if (units > UINT32_MAX) throw std::bad_alloc();
    void* raw = std::malloc(sizeof(Shared) + (units + 1) * sizeof(char16_t));
    if (!raw) throw std::bad_alloc();
    auto* s = new (raw) Shared{{1}, static_cast<uint32_t>(units)};
    auto* to = static_cast<char16_t*>(s->Data());
    for (size_t i = 0; i < units; ++i) {
      to[i] = static_cast<unsigned char>(bytes[i]);
    }
    to[units] = 0;
    return s;
  }
  // The text of the `units` ASCII bytes at `bytes`, widened in the same
  // pass that checks them; null (nothing kept) when a byte is not ASCII.
  // One pass instead of a check and then a widening: 218M instructions
  // instead of 268M for the 256 reads of 1 MiB texts of
  // bash scripts/bench.sh --only w4 (callgrind of its w4-ours).
  static Shared* WidenAscii(const char* bytes, size_t units) {
    if (units > UINT32_MAX) throw std::bad_alloc();
    void* raw = std::malloc(sizeof(Shared) + (units + 1) * sizeof(char16_t));
    if (!raw) throw std::bad_alloc();
    auto* s = new (raw) Shared{{1}, static_cast<uint32_t>(units)};
    auto* to = static_cast<char16_t*>(s->Data());
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= units; i += 16) {
      const __m128i x =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (_mm_movemask_epi8(x) != 0) {
        std::free(raw);
        return nullptr;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_unpacklo_epi8(x, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8),
                       _mm_unpackhi_epi8(x, zero));
    }
#endif
    unsigned any = 0;
    for (; i < units; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      any |= c;
      to[i] = c;
    }
    if ((any & 0x80) != 0) {
      std::free(raw);
      return nullptr;
    }
    to[units] = 0;
    return s;
  }
  void* Data() { return this + 1; }
  const void* Data() const { return this + 1; }
  void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~Shared();
      std::free(this);
    }
  }
};

static_assert(sizeof(std::atomic<uint32_t>) == 4);

Variant::Variant(const Variant& other)
    : type_(other.type_),
      scale_(other.scale_),
      negative_(other.negative_),
      high_(other.high_),
      u_(other.u_) {
  switch (type_) {
    case VarType::kString:
      if (scale_ == 0) u_.shared->AddRef();  // else short: nothing shared
      break;
    case VarType::kBytes:
      u_.shared->AddRef();
      break;
    case VarType::kObject:
      if (u_.object) u_.object->AddRef();
      break;
    case VarType::kArray:
      if (u_.array) u_.array = new VariantArray(*other.u_.array);
      break;
    default:
      break;
  }
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    if (!OwnsSomething() && !other.OwnsSomething()) {
      // A number or short text over another: nothing to release or share.
      type_ = other.type_;
      scale_ = other.scale_;
      negative_ = other.negative_;
      high_ = other.high_;
      u_ = other.u_;
      return *this;
    }
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    Clear();
    type_ = other.type_;
    scale_ = other.scale_;
    negative_ = other.negative_;
    high_ = other.high_;
    u_ = other.u_;
    other.type_ = VarType::kEmpty;
  }
  return *this;
}

void Variant::Clear() noexcept {
  switch (type_) {
    case VarType::kString:
      if (scale_ == 0) u_.shared->Release();  // else short: nothing shared
      break;
    case VarType::kBytes:
      u_.shared->Release();
      break;
    case VarType::kObject:
      if (u_.object) u_.object->Release();
      break;
    case VarType::kArray:
      delete u_.array;
      break;
    default:
      break;
  }
  type_ = VarType::kEmpty;
  u_.i8 = 0;
}

template <typename T>
inline Variant Variant::Holding(VarType type, T Payload::*member,
                                T value) noexcept {
  // Starts from an Empty variant, whose eight payload bytes are zero, so a narrow member leaves
  // the rest zero.
  Variant v;
  v.u_.*member = value;
  v.type_ = type;
  return v;
}

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::kNull;
  return v;
}
Variant Variant::Integer(int16_t value) {
  return Holding(VarType::kInteger, &Payload::i2, value);
}
Variant Variant::Long(int32_t value) {
  return Holding(VarType::kLong, &Payload::i4, value);
}
Variant Variant::Single(float value) {
  return Holding(VarType::kSingle, &Payload::r4, value);
}
Variant Variant::Double(double value) {
  return Holding(VarType::kDouble, &Payload::r8, value);
}
Variant Variant::Currency(int64_t scaled) {
  return Holding(VarType::kCurrency, &Payload::i8, scaled);
}
Variant Variant::LongLong(int64_t value) {
  return Holding(VarType::kLongLong, &Payload::i8, value);
}
Variant Variant::ULongLong(uint64_t value) {
  return Holding(VarType::kULongLong, &Payload::u8, value);
}
Variant Variant::Decimal(const quintera::Decimal& value) {
  Variant v = Holding(VarType::kDecimal, &Payload::u8, value.low);
  v.high_ = value.high;
  v.scale_ = value.scale;
  v.negative_ = value.negative;
  return v;
}
Variant Variant::Date(double value) {
  return Holding(VarType::kDate, &Payload::r8, value);
}
inline Variant Variant::ShortString(size_t units) noexcept {
  Variant v;
  v.type_ = VarType::kString;
  v.scale_ = static_cast<uint8_t>(kShortTag | units);
  v.negative_ = false;
  v.high_ = 0;
  v.u_.u8 = 0;
  return v;
}

namespace {

// The units of a short text (at most five, each read through `unit`) as
// the variant holds them: units 0 and 1 in the first word, 2 to 4 in the
// second, the rest zero. Shifts instead of a copy of a few bytes: the
// String of a key made for every read costs 37 instructions instead of 46
// (callgrind of w1-ours-newkey in bash scripts/bench.sh --only w1 --sizes
// 100000 --reps 3 --no-python --no-late).
template <class Unit>
inline void PackShort(const Unit* from, size_t size, uint32_t& first,
                      uint64_t& rest) noexcept {
  static_assert(std::endian::native == std::endian::little);
  uint32_t low = 0;
  uint64_t high = 0;
  switch (size) {
    case 5:
      high |= uint64_t{static_cast<std::make_unsigned_t<Unit>>(from[4])} << 32;
      [[fallthrough]];
    case 4:
      high |= uint64_t{static_cast<std::make_unsigned_t<Unit>>(from[3])} << 16;
      [[fallthrough]];
    case 3:
      high |= uint64_t{static_cast<std::make_unsigned_t<Unit>>(from[2])};
      [[fallthrough]];
    case 2:
      low |= uint32_t{static_cast<std::make_unsigned_t<Unit>>(from[1])} << 16;
      [[fallthrough]];
    case 1:
      low |= uint32_t{static_cast<std::make_unsigned_t<Unit>>(from[0])};
      [[fallthrough]];
    default:
      break;
  }
  first = low;
  rest = high;
}

}  // namespace

// The units start at high_ and run to the end of the variant, the last
// unit always zero, so a short text ends in a zero as every text does
// (C APIs may read it so).
inline const char16_t* Variant::ShortUnits() const noexcept {
  static_assert(offsetof(Variant, high_) == kShortOffset);
  static_assert(offsetof(Variant, u_) == kShortOffset + sizeof(high_));
  return reinterpret_cast<const char16_t*>(
      reinterpret_cast<const unsigned char*>(this) + kShortOffset);
}

// The payload is made before the variant, so a failed allocation leaves
// nothing behind. A text that fits is held in place, with no allocation
// and no reference count: with the key cache finding such keys by their
// text, W1 with a new key Variant per read takes 2,325 instructions a row
// instead of 3,695 (bash scripts/bench.sh --only w1 --sizes 100000 --reps
// 3 --no-python --no-late).
Variant Variant::String(StringView text) {
  const size_t size = text.size();
  if (size <= kShortStringUnits) {
    Variant v = ShortString(size);
    PackShort(text.data(), size, v.high_, v.u_.u8);
    return v;
  }
  return Holding(VarType::kString, &Payload::shared,
                 Shared::Make(text.data(), text.size(), sizeof(char16_t)));
}
Variant Variant::Latin1String(std::string_view bytes) {
  const size_t size = bytes.size();
  if (size <= kShortStringUnits) {
    Variant v = ShortString(size);
    PackShort(bytes.data(), size, v.high_, v.u_.u8);
    return v;
  }
  return Holding(VarType::kString, &Payload::shared,
                 Shared::Widen(bytes.data(), bytes.size()));
}
Variant Variant::AsciiString(std::string_view bytes) {
  if (bytes.size() <= kShortStringUnits) {
    unsigned any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    if ((any & 0x80) != 0) return Variant();
    return Latin1String(bytes);
  }
  Shared* text = Shared::WidenAscii(bytes.data(), bytes.size());
  if (text == nullptr) return Variant();
  return Holding(VarType::kString, &Payload::shared, text);
}
Variant Variant::Boolean(bool value) {
  return Holding(VarType::kBoolean, &Payload::i2, int16_t{ToBoolean(value)});
}
Variant Variant::Error(int32_t code) {
  return Holding(VarType::kError, &Payload::i4, code);
}
Variant Variant::Byte(uint8_t value) {
  return Holding(VarType::kByte, &Payload::u1, value);
}
Variant Variant::Object(Ref<quintera::Object> object) {
  return Holding(VarType::kObject, &Payload::object, object.detach());
}
Variant Variant::Array(VariantArray array) {
  return Array(std::make_unique<VariantArray>(std::move(array)));
}
Variant Variant::Array(std::unique_ptr<VariantArray> array) {
  return Holding(VarType::kArray, &Payload::array, array.release());
}
Variant Variant::Bytes(std::span<const uint8_t> bytes) {
  return Holding(VarType::kBytes, &Payload::shared,
                 Shared::Make(bytes.data(), bytes.size(), 1));
}

StringView Variant::AsString() const {
  if (scale_ != 0) {  // short (kString has no other use for scale_)
    return StringView(ShortUnits(), static_cast<size_t>(scale_ & 0x7Fu));
  }
  return StringView(static_cast<const char16_t*>(u_.shared->Data()),
                    u_.shared->size);
}
quintera::Object* Variant::AsObject() const { return u_.object; }
const VariantArray* Variant::AsArray() const { return u_.array; }
VariantArray* Variant::MutableArray() { return u_.array; }
std::span<const uint8_t> Variant::AsBytes() const {
  return {static_cast<const uint8_t*>(u_.shared->Data()), u_.shared->size};
}

// The payload is read without a test of the tag, so the value must be a kArray. The result is null
// when it held no array.
std::unique_ptr<VariantArray> Variant::TakeArray() {
  std::unique_ptr<VariantArray> out(u_.array);
  type_ = VarType::kEmpty;
  u_.i8 = 0;
  return out;
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case VarType::kEmpty:
    case VarType::kNull:
      return true;
    case VarType::kInteger:
    case VarType::kBoolean:
      return a.u_.i2 == b.u_.i2;
    case VarType::kLong:
    case VarType::kError:
      return a.u_.i4 == b.u_.i4;
    case VarType::kSingle:
      return a.u_.r4 == b.u_.r4;
    case VarType::kDouble:
    case VarType::kDate:
      return a.u_.r8 == b.u_.r8;
    case VarType::kCurrency:
    case VarType::kLongLong:
    case VarType::kULongLong:
      return a.u_.i8 == b.u_.i8;
    case VarType::kDecimal:
      return a.u_.u8 == b.u_.u8 && a.high_ == b.high_ && a.scale_ == b.scale_ &&
             a.negative_ == b.negative_;
    case VarType::kByte:
      return a.u_.u1 == b.u_.u1;
    case VarType::kString:
      return a.AsString() == b.AsString();
    case VarType::kBytes: {
      auto x = a.AsBytes(), y = b.AsBytes();
      return x.size() == y.size() &&
             std::memcmp(x.data(), y.data(), x.size()) == 0;
    }
    case VarType::kObject:
      return a.u_.object == b.u_.object;
    case VarType::kArray:
      if (!a.u_.array || !b.u_.array) return a.u_.array == b.u_.array;
      return *a.u_.array == *b.u_.array;
  }
  return false;
}

}  // namespace quintera
