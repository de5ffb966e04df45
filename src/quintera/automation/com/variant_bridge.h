// Conversion between the platform's VARIANT and quintera::Variant, in both
// directions, for the adapter's IDispatch::Invoke and its vtable members.
#ifndef QUINTERA_AUTOMATION_COM_VARIANT_BRIDGE_H_
#define QUINTERA_AUTOMATION_COM_VARIANT_BRIDGE_H_

#include <oaidl.h>
#include <windows.h>

#include <string_view>

#include "quintera/common/object.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera::com {

// What every object the adapter hands to the platform implements, so a core
// Object that travels in a Variant finds its way back to its IDispatch.
class ComBacked {
 public:
  // The object's IUnknown and IDispatch (null when it has none), without a
  // new reference.
  virtual IUnknown* Unknown() noexcept = 0;
  virtual IDispatch* Dispatch() noexcept = 0;

 protected:
  ~ComBacked() = default;
};

// The identity under which our instances hand out their core Object
// (IUnknown-less, with a reference): only in-apartment callers get it, so an
// object reached through a proxy is treated like any foreign object.
extern const IID kIidCoreObject;

// The core Object behind `unknown`: our own instance's, or a new wrapper
// that forwards the ArrayValues write to a foreign object (through its
// _resultset vtable, or its IDispatch). Null for null.
Ref<Object> ObjectFromUnknown(IUnknown* unknown);

// `v` as a Variant. By-reference VARIANTs are read through; arrays of any
// number of dimensions keep their bounds; typed arrays keep their element
// kind. A 64-bit integer (VT_I8, VT_UI8) that fits a Long arrives as one,
// else whole as a LongLong or ULongLong; a VT_DECIMAL arrives as a Decimal,
// every digit kept. Other kinds the system has no counterpart for are
// converted to the nearest one (Long when the value fits, else Double).
// Raises type mismatch (13) for a VARIANT the system cannot hold (a record,
// a pointer, a DECIMAL of a scale beyond 28).
Variant FromVariant(const VARIANT& v);

// Writes `value` into `*out` (which must be cleared or uninitialised);
// an object becomes VT_DISPATCH with a new reference. Raises out of memory
// (7) when the platform allocator fails, type mismatch (13) for an object
// the adapter did not create.
void ToVariant(const Variant& value, VARIANT* out);

// Writes `value` through the by-reference VARIANT `target` (VT_BYREF set),
// coerced to the target's kind unless it is VT_BYREF|VT_VARIANT. Raises
// the platform's coercion error (13, 6) when the value does not fit.
void WriteThrough(const Variant& value, VARIANT* target);

// A BSTR as text; null is "".
inline StringView View(BSTR s) {
  return s ? StringView(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s))
           : StringView();
}

// A new BSTR holding `text`. Raises out of memory (7).
BSTR NewBstr(StringView text);

// A new BSTR holding the UTF-16 form of the UTF-8 `utf8` (Utf8ToUtf16's),
// converted straight into it. Raises out of memory (7).
BSTR NewBstrFromUtf8(std::string_view utf8);

}  // namespace quintera::com

#endif  // QUINTERA_AUTOMATION_COM_VARIANT_BRIDGE_H_
