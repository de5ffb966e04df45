// Variant: the tagged automation value (16 bytes).
//
// Copies follow automation rules: text and byte arrays are immutable and
// shared, objects gain a reference, arrays are copied deeply (cells and
// all), so a copy never aliases a mutable table.
#ifndef QUINTERA_COMMON_VARIANT_H_
#define QUINTERA_COMMON_VARIANT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/common/types.h"

namespace quintera {

class VariantArray;

enum class VarType : uint16_t {
  kEmpty,
  kNull,
  kInteger,  // 16-bit signed
  kLong,     // 32-bit signed
  kSingle,
  kDouble,
  kCurrency,  // 64-bit signed, scaled by 10,000
  kDate,      // days since 1899-12-30, as a double
  kString,
  kObject,
  kError,  // an error code (SCODE)
  kBoolean,
  kByte,
  kArray,  // a VariantArray (possibly none: "an array that holds no array")
  kBytes,  // a one-dimensional Byte array with lower bound 0 (BLOB cells)
  // Exact numbers beyond a Long, as clients pass them. The two integer
  // kinds carry the automation runtime's numbers; its number for a decimal
  // (14) names Bytes here, so Decimal takes the next free one.
  kDecimal = 15,    // a Decimal (see below)
  kLongLong = 20,   // 64-bit signed
  kULongLong = 21,  // 64-bit unsigned
};

// A decimal number as the automation runtime holds one: a 96-bit magnitude
// (`high` the upper 32 bits, `low` the lower 64), divided by 10^`scale`
// (0 to 28), negative when `negative` is set.
struct Decimal {
  uint64_t low = 0;
  uint32_t high = 0;
  uint8_t scale = 0;
  bool negative = false;
};

class QUINTERA_API Variant {
 public:
  Variant() noexcept : type_(VarType::kEmpty) { u_.i8 = 0; }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept
      : type_(other.type_),
        scale_(other.scale_),
        negative_(other.negative_),
        high_(other.high_),
        u_(other.u_) {
    other.type_ = VarType::kEmpty;
  }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() {
    if (OwnsSomething()) Clear();
  }

  // The longest String held in place (no allocation, nothing shared): its
  // units and their terminating zero sit in the bytes beside the kind, so
  // a copy copies them.
  static constexpr size_t kShortStringUnits = 5;

  static Variant Null();
  static Variant Integer(int16_t value);
  static Variant Long(int32_t value);
  static Variant Single(float value);
  static Variant Double(double value);
  static Variant Currency(int64_t scaled);
  static Variant LongLong(int64_t value);
  static Variant ULongLong(uint64_t value);
  // REQUIRES: value.scale <= 28.
  static Variant Decimal(const quintera::Decimal& value);
  static Variant Date(double value);
  static Variant String(StringView text);
  // A String with one unit per byte of `bytes`, each byte its unit's value
  // (Latin-1; for ASCII bytes the same text as their UTF-8 reading).
  static Variant Latin1String(std::string_view bytes);
  // The String of `bytes` when every byte is ASCII (each byte its unit's
  // value), else Empty.
  static Variant AsciiString(std::string_view bytes);
  static Variant Boolean(bool value);
  static Variant Error(int32_t code);
  static Variant Byte(uint8_t value);
  static Variant Object(Ref<quintera::Object> object);
  static Variant Array(VariantArray array);
  static Variant Array(std::unique_ptr<VariantArray> array);  // may be null
  static Variant Bytes(std::span<const uint8_t> bytes);

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::kEmpty; }
  bool IsNull() const noexcept { return type_ == VarType::kNull; }

  // Typed reads. REQUIRES: Type() is the matching kind.
  int16_t AsInteger() const { return u_.i2; }
  int32_t AsLong() const { return u_.i4; }
  float AsSingle() const { return u_.r4; }
  double AsDouble() const { return u_.r8; }  // kDouble and kDate
  int64_t AsCurrency() const { return u_.i8; }
  int64_t AsLongLong() const { return u_.i8; }
  uint64_t AsULongLong() const { return u_.u8; }
  quintera::Decimal AsDecimal() const {
    return {u_.u8, high_, scale_, negative_};
  }
  int32_t AsError() const { return u_.i4; }
  uint8_t AsByte() const { return u_.u1; }
  quintera::Boolean AsBoolean() const { return u_.i2; }
  // kString. A String of at most kShortStringUnits units is held in the
  // variant itself: its view lives as long as this variant and moves with
  // it; a longer one views the shared text, alive while any copy is.
  StringView AsString() const;
  quintera::Object* AsObject() const;        // kObject; may be null (Nothing)
  const VariantArray* AsArray() const;       // kArray; may be null
  VariantArray* MutableArray();              // kArray; may be null
  std::span<const uint8_t> AsBytes() const;  // kBytes

  // For a kString longer than kShortStringUnits: the address of the shared
  // text, the same for every copy of one String value and different for two
  // texts alive at once. Text never changes, so while a copy is kept the
  // address stands for the text. A String held in place shares nothing: its
  // value is the bits of its last units, the same for every copy but
  // possibly the same for other short texts, so short texts are told apart
  // by content (IsShortString).
  const void* TextIdentity() const noexcept { return u_.shared; }

  // Whether this is a kString held in place. Two short Strings hold the
  // same text exactly when their 16 bytes are equal.
  bool IsShortString() const noexcept {
    return type_ == VarType::kString && scale_ != 0;
  }

  // Takes the array out of a kArray value, leaving it Empty.
  std::unique_ptr<VariantArray> TakeArray();

  void Clear() noexcept;

  // Structural equality (same kind and value; Decimals part by part, so
  // 1.0 and 1 differ; arrays cell by cell). For
  // tests and diagnostics; not a client-visible comparison.
  friend QUINTERA_API bool operator==(const Variant& a, const Variant& b);

 private:
  struct Shared;  // immutable ref-counted text or bytes

  // False for the kinds that hold their value in place, whose destruction
  // has nothing to release (a short String among them). Code built with an
  // older form of this header treats every String as owning and calls
  // Clear, which knows both forms.
  bool OwnsSomething() const noexcept {
    constexpr uint32_t kOwning =
        1u << unsigned(VarType::kString) | 1u << unsigned(VarType::kObject) |
        1u << unsigned(VarType::kArray) | 1u << unsigned(VarType::kBytes);
    return ((1u << unsigned(type_)) & kOwning) != 0 && scale_ == 0;
  }

  // A Decimal's scale, sign and upper 32 bits sit in the room between the
  // kind and the payload (its lower 64 bits are the payload), so the value
  // keeps its 16 bytes. They are read for kDecimal and kString only. Every
  // value of the other owning kinds (object, array, bytes) has scale_ 0, as
  // a long String does, so scale_ alone tells a short String from them.
  //
  // A String is long (scale_ 0, negative_ 0, high_ 0, u_.shared its text)
  // or short: scale_ is kShortTag plus the length, negative_ 0, and the
  // units fill high_ and u_ from the first byte of high_, the rest zero
  // (at least the last unit, the text's terminating zero).
  // Every String of at most kShortStringUnits units is made short, so equal
  // short texts have equal bytes and a long String is never a short text.
  VarType type_;
  uint8_t scale_ = 0;
  bool negative_ = false;
  uint32_t high_ = 0;
  union Payload {
    int16_t i2;
    int32_t i4;
    int64_t i8;
    uint64_t u8;
    float r4;
    double r8;
    uint8_t u1;
    Shared* shared;
    quintera::Object* object;
    VariantArray* array;
  } u_;

  // A variant of `type` whose payload member `member` holds `value` (the
  // rest of the payload zero); every factory builds its value through it.
  template <typename T>
  static Variant Holding(VarType type, T Payload::*member, T value) noexcept;

  static constexpr uint8_t kShortTag = 0x80;
  static constexpr size_t kShortOffset = 4;  // the offset of high_
  // A short String of `units` units (at most kShortStringUnits), all zero
  // until the caller sets them in high_ and u_.
  // Both are defined (inline) where the factories are, which alone use them.
  static inline Variant ShortString(size_t units) noexcept;
  inline const char16_t* ShortUnits() const noexcept;
};

static_assert(sizeof(Variant) == 16);
static_assert((Variant::kShortStringUnits + 1) * sizeof(char16_t) + 4 ==
              sizeof(Variant));

}  // namespace quintera

#endif  // QUINTERA_COMMON_VARIANT_H_
