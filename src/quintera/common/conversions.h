// The automation value conversions the core relies on: the numeric test,
// conversion to Long and conversion to text.
#ifndef QUINTERA_COMMON_CONVERSIONS_H_
#define QUINTERA_COMMON_CONVERSIONS_H_

#include "quintera/common/export.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera {

// True for numbers (Integer, Long, Single, Double, Currency, Byte,
// LongLong, ULongLong, Decimal), Boolean, Empty, and text that reads as a
// decimal number: optional spaces, an optional sign, digits with at most
// one '.', an optional exponent, optional spaces. Null, Date, Error,
// objects and arrays are not numeric.
QUINTERA_API bool IsNumeric(const Variant& value);

// Converts to Long. Fractions round half to even. Raises the platform's
// overflow error beyond the Long range, invalid use of Null for Null, and
// type mismatch for text that is not numeric, objects, arrays and errors.
QUINTERA_API Long ToLong(const Variant& value);

// Converts to text: text as it is, numbers in decimal (at most 15
// significant digits for Double, 7 for Single; Currency exactly, with at
// most four decimals and no trailing zeros; LongLong, ULongLong and
// Decimal exactly, Decimal without trailing zeros), Boolean as "True"/"False",
// Empty as "", Date as "yyyy-mm-dd hh:mm:ss". Raises invalid use of Null
// for Null and type mismatch for objects, arrays and byte arrays.
QUINTERA_API String ToText(const Variant& value);

// The decimal text of an ASCII number, widened.
QUINTERA_API String Widen(std::string_view ascii);

}  // namespace quintera

#endif  // QUINTERA_COMMON_CONVERSIONS_H_
