#include "quintera/automation/com/variant_bridge.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintera/automation/com/com_error.h"
#include "quintera/automation/com/com_ptr.h"
#include "quintera/automation/com/interfaces.h"
#include "quintera/automation/com/objects.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/result_target.h"
#include "quintera/common/script_list.h"
#include "quintera/common/utf16_buffer.h"
#include "quintera/common/variant_array.h"

namespace quintera::com {

// The key by which core objects are recognised: an object that answers to it returns its Object
// pointer, not an interface pointer. ObjectFromUnknown relies on this.
const IID kIidCoreObject = AsGuid(automation::kIidCoreObject);

namespace {

// Only memory and overflow failures keep their meaning; every other status is raised as a type
// mismatch.
[[noreturn]] void RaiseFor(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) RaisePlatformError(PlatformError::kOutOfMemory);
  if (hr == DISP_E_OVERFLOW) RaisePlatformError(PlatformError::kOverflow);
  RaisePlatformError(PlatformError::kTypeMismatch);
}

void Check(HRESULT hr) {
  if (FAILED(hr)) RaiseFor(hr);
}

// A foreign object travelling as a core Object. As an Execute target it
// receives the table through its own ArrayValues write: the _resultset
// vtable when it has one, else its IDispatch.
class ForeignObject final : public ResultTarget,
                            public ComBacked,
                            public ScriptList {
 public:
  explicit ForeignObject(IUnknown* unknown)
      : unknown_(ComPtr<IUnknown>::Share(unknown)),
        dispatch_(unknown_.As<IDispatch>(IID_IDispatch)) {}

  // Both accessors return borrowed pointers. ToVariant adds the reference before it stores one in
  // a VARIANT.
  IUnknown* Unknown() noexcept override { return unknown_.get(); }
  IDispatch* Dispatch() noexcept override { return dispatch_.get(); }

  void ArrayValues(const Variant& value) override {
    VariantHolder arg;
    ToVariant(value, arg.get());
    // Error info left from an earlier call must not be taken for this one's.
    ::SetErrorInfo(0, nullptr);
    ExcepInfo info;
    HRESULT hr;
    if (auto rs = unknown_.As<_resultset>(IID__resultset)) {
      hr = rs->put_ArrayValues(*arg);
    } else if (dispatch_) {
      // A property write by IDispatch must pass the new value as a named argument with this id,
      // hence one argument that is also the one named argument.
      DISPID put = DISPID_PROPERTYPUT;
      DISPPARAMS params{arg.get(), &put, 1, 1};
      UINT arg_error = 0;
      hr = dispatch_->Invoke(automation::resultset_ids::kArrayValues, IID_NULL,
                             LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                             nullptr, info.get(), &arg_error);
    } else {
      // The object offers neither interface, so there is nothing to write to; the failure is
      // thrown below like that of a real call.
      hr = DISP_E_MEMBERNOTFOUND;
    }
    // Uses the status together with the EXCEPINFO, which only the IDispatch path can have filled
    // in.
    if (FAILED(hr)) throw ErrorFromCall(hr, info.get());
  }

  // A script engine's array (JScript's) is an object whose "length"
  // property counts its elements, each a property named by its index.
  bool ReadElements(std::vector<Variant>& elements) override {
    if (!dispatch_) return false;
    VariantHolder length;
    if (!Read(L"length", length.get())) return false;
    VariantHolder count;
    if (FAILED(::VariantChangeType(count.get(), length.get(), 0, VT_I4)) ||
        V_I4(count.get()) < 0) {
      return false;
    }
    const LONG n = V_I4(count.get());
    elements.clear();
    elements.reserve(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i) {
      VariantHolder element;
      const std::wstring name = std::to_wstring(i);
      // A hole in the array reads as Empty.
      elements.push_back(Read(name.c_str(), element.get())
                             ? FromVariant(*element.get())
                             : Variant());
    }
    return true;
  }

  // A VBArray (JScript's wrapper of an array it was handed) answers
  // dimensions(), lbound(d), ubound(d) and getItem(i, j, ...): the array is
  // rebuilt from them with its own bounds, cell by cell.
  bool ReadArray(Variant& array) override {
    if (!dispatch_) return false;
    DISPID dimensions = DISPID_UNKNOWN, lbound = DISPID_UNKNOWN,
           ubound = DISPID_UNKNOWN, get_item = DISPID_UNKNOWN;
    if (!IdOf(L"dimensions", dimensions) || !IdOf(L"lbound", lbound) ||
        !IdOf(L"ubound", ubound) || !IdOf(L"getItem", get_item)) {
      return false;
    }
    const LONG dims = CallLong(dimensions, nullptr, 0);
    // A SAFEARRAY has at least one dimension and at most 65535.
    if (dims < 1 || dims > 65535) {
      RaisePlatformError(PlatformError::kTypeMismatch);
    }
    std::vector<Bound> bounds(static_cast<size_t>(dims));
    for (LONG d = 0; d < dims; ++d) {
      VARIANT which;
      ::VariantInit(&which);
      V_VT(&which) = VT_I4;
      V_I4(&which) = d + 1;
      bounds[static_cast<size_t>(d)] =
          Bound{CallLong(lbound, &which, 1), CallLong(ubound, &which, 1)};
    }
    VariantArray result(bounds);
    std::span<Variant> cells = result.Cells();
    // The indexes of one cell, the last dimension fastest as the core lays
    // its cells out; getItem takes them first to last, which DISPPARAMS
    // holds last to first.
    std::vector<LONG> index(bounds.size());
    for (size_t d = 0; d < bounds.size(); ++d) index[d] = bounds[d].lower;
    std::vector<VARIANT> args(bounds.size());
    for (size_t flat = 0; flat < cells.size(); ++flat) {
      for (size_t d = 0; d < bounds.size(); ++d) {
        VARIANT& arg = args[bounds.size() - 1 - d];
        ::VariantInit(&arg);
        V_VT(&arg) = VT_I4;
        V_I4(&arg) = index[d];
      }
      VariantHolder cell;
      Call(get_item, args.data(), static_cast<UINT>(args.size()), cell.get());
      cells[flat] = FromVariant(*cell.get());
      for (size_t d = bounds.size(); d-- > 0;) {
        if (++index[d] <= bounds[d].upper) break;
        index[d] = bounds[d].lower;
      }
    }
    array = Variant::Array(std::move(result));
    return true;
  }

 private:
  // The member ID of `name`; false when the object has no such member.
  bool IdOf(const wchar_t* name, DISPID& id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(
        dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  }

  // Calls method `id` with the `n` arguments at `args` (last to first), its
  // result into `out`; a failure raises what the object said.
  void Call(DISPID id, VARIANT* args, UINT n, VARIANT* out) {
    DISPPARAMS params{args, nullptr, n, 0};
    ExcepInfo info;
    UINT arg_error = 0;
    // Error info left from an earlier call must not be taken for this one's.
    ::SetErrorInfo(0, nullptr);
    const HRESULT hr =
        dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                          &params, out, info.get(), &arg_error);
    if (FAILED(hr)) throw ErrorFromCall(hr, info.get());
  }

  // The result of method `id` as a Long; type mismatch (13) for a result
  // that is no number.
  LONG CallLong(DISPID id, VARIANT* args, UINT n) {
    VariantHolder result;
    Call(id, args, n, result.get());
    VariantHolder number;
    Check(::VariantChangeType(number.get(), result.get(), 0, VT_I4));
    return V_I4(number.get());
  }

  // The property `name` of the object into `out`; false when it has none.
  bool Read(const wchar_t* name, VARIANT* out) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT,
                                        &id))) {
      return false;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ExcepInfo info;
    UINT arg_error = 0;
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                         DISPATCH_PROPERTYGET, &none, out,
                                         info.get(), &arg_error);
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) return false;
    if (FAILED(hr)) throw ErrorFromCall(hr, info.get());
    return true;
  }

  // Must stay declared before dispatch_: members are initialised in declaration order, and the
  // constructor queries dispatch_ from this one.
  ComPtr<IUnknown> unknown_;
  ComPtr<IDispatch> dispatch_;
};

// The element kinds of typed arrays, both ways: an array of Variant is
// kEmpty here. The first row of a kind is the one written; VT_UNKNOWN
// elements read as objects too.
struct ElementRow {
  VARTYPE vt;
  VarType kind;
};
constexpr ElementRow kElementKinds[] = {
    {VT_VARIANT, VarType::kEmpty},   {VT_I2, VarType::kInteger},
    {VT_I4, VarType::kLong},         {VT_R4, VarType::kSingle},
    {VT_R8, VarType::kDouble},       {VT_CY, VarType::kCurrency},
    {VT_DATE, VarType::kDate},       {VT_BSTR, VarType::kString},
    {VT_DISPATCH, VarType::kObject}, {VT_UNKNOWN, VarType::kObject},
    {VT_ERROR, VarType::kError},     {VT_BOOL, VarType::kBoolean},
    {VT_UI1, VarType::kByte},        {VT_I8, VarType::kLongLong},
    {VT_UI8, VarType::kULongLong},   {VT_DECIMAL, VarType::kDecimal},
};

// The kind of an array's elements; type mismatch (13) for an element type
// the system has no counterpart for.
VarType ElementKind(VARTYPE vt) {
  for (const ElementRow& row : kElementKinds) {
    if (row.vt == vt) return row.kind;
  }
  RaisePlatformError(PlatformError::kTypeMismatch);
}

// The element type an array of `kind` travels as (of Variant for kinds
// without an element type of their own).
VARTYPE ElementVarType(VarType kind) {
  for (const ElementRow& row : kElementKinds) {
    if (row.kind == kind) return row.vt;
  }
  return VT_VARIANT;
}

bool FitsLong(int64_t n) {
  return n >= std::numeric_limits<int32_t>::min() &&
         n <= std::numeric_limits<int32_t>::max();
}

Variant FromInteger(int64_t n) {
  if (FitsLong(n)) return Variant::Long(static_cast<int32_t>(n));
  return Variant::Double(static_cast<double>(n));
}

// A 64-bit integer: a Long when it fits one (as a smaller integer kind
// arrives), else kept whole in its own kind.
Variant FromInteger64(int64_t n) {
  if (FitsLong(n)) return Variant::Long(static_cast<int32_t>(n));
  return Variant::LongLong(n);
}
Variant FromUnsigned64(uint64_t n) {
  if (n <= uint64_t{std::numeric_limits<int32_t>::max()}) {
    return Variant::Long(static_cast<int32_t>(n));
  }
  return Variant::ULongLong(n);
}

// A DECIMAL as it is, every digit kept; type mismatch (13) for one the
// runtime itself refuses (a scale beyond 28).
Variant FromDecimal(const DECIMAL& d) {
  if (d.scale > 28) RaisePlatformError(PlatformError::kTypeMismatch);
  return Variant::Decimal(
      Decimal{d.Lo64, d.Hi32, d.scale, (d.sign & DECIMAL_NEG) != 0});
}

void ToDecimal(const Decimal& value, DECIMAL* out) {
  out->Lo64 = value.low;
  out->Hi32 = value.high;
  out->scale = value.scale;
  out->sign = value.negative ? DECIMAL_NEG : 0;
}

// Walks every cell of an array with `bounds` in the core's order (the last
// dimension fastest) and gives `f` the core index and the cell's position
// in a SAFEARRAY's data (the first dimension fastest).
template <class F>
void ForEachCell(const std::vector<Bound>& bounds, size_t cells, F&& f) {
  const size_t dims = bounds.size();
  if (dims == 2) {
    // A table (a script's rows): two counted loops, no index arithmetic
    // per cell. With the cells built in place below, gain: the component
    // taking W2's 100k x 4 array from VBScript under Wine x64 (ExecuteRows
    // with a RowCount of 0) 20.5 ms instead of 23.3:
    // QUINTERA_BENCH=w2 bash scripts/bench-scripts.sh x64
    const size_t rows = size_t(bounds[0].Count());
    const size_t columns = size_t(bounds[1].Count());
    size_t flat = 0;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) f(flat++, r + c * rows);
    }
    return;
  }
  std::vector<size_t> stride(dims, 1);
  for (size_t d = 1; d < dims; ++d) {
    stride[d] = stride[d - 1] * size_t(bounds[d - 1].Count());
  }
  std::vector<size_t> index(dims, 0);
  for (size_t flat = 0; flat < cells; ++flat) {
    size_t offset = 0;
    for (size_t d = 0; d < dims; ++d) offset += index[d] * stride[d];
    f(flat, offset);
    for (size_t d = dims; d-- > 0;) {
      if (++index[d] < size_t(bounds[d].Count())) break;
      index[d] = 0;
    }
  }
}

// Holds a SAFEARRAY's data lock for a scope. If the lock fails the constructor throws, so the
// destructor never unlocks what was not locked. The array itself is not owned.
class ArrayData {
 public:
  explicit ArrayData(SAFEARRAY* sa) : sa_(sa) {
    Check(::SafeArrayAccessData(sa_, &data_));
  }
  ~ArrayData() { ::SafeArrayUnaccessData(sa_); }
  ArrayData(const ArrayData&) = delete;
  ArrayData& operator=(const ArrayData&) = delete;
  // The offset counts elements, not bytes; size is the array's own element size.
  char* at(size_t offset, size_t size) const {
    return static_cast<char*>(data_) + offset * size;
  }

 private:
  SAFEARRAY* sa_;
  void* data_ = nullptr;
};

Variant FromSafeArray(SAFEARRAY* sa, VARTYPE element) {
  if (!sa) return Variant::Array(std::unique_ptr<VariantArray>());
  UINT dims = ::SafeArrayGetDim(sa);
  std::vector<Bound> bounds(dims);
  for (UINT d = 0; d < dims; ++d) {
    LONG lower = 0, upper = -1;
    Check(::SafeArrayGetLBound(sa, d + 1, &lower));
    Check(::SafeArrayGetUBound(sa, d + 1, &upper));
    bounds[d] = Bound{static_cast<Long>(lower), static_cast<Long>(upper)};
  }
  UINT size = ::SafeArrayGetElemsize(sa);
  if (element == VT_UI1 && dims == 1 && bounds[0].lower == 0) {
    ArrayData data(sa);
    return Variant::Bytes(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(data.at(0, 1)),
        size_t(bounds[0].Count())));
  }
  VariantArray array(bounds, ElementKind(element));
  std::span<Variant> cells = array.Cells();
  ArrayData data(sa);
  ForEachCell(bounds, cells.size(), [&](size_t flat, size_t offset) {
    char* p = data.at(offset, size);
    if (element == VT_VARIANT) {
      // The cells of a new array are Empty, which owns nothing: the value
      // is built in place, with no move assignment's release of the old.
      ::new (static_cast<void*>(&cells[flat]))
          Variant(FromVariant(*reinterpret_cast<VARIANT*>(p)));
    } else if (element == VT_DECIMAL) {
      // A DECIMAL element fills a whole VARIANT's room, kind included.
      DECIMAL d;
      std::memcpy(&d, p, sizeof d);
      cells[flat] = FromDecimal(d);
    } else {
      // A VARIANT view of the element (not owning it).
      VARIANT view;
      ::VariantInit(&view);
      V_VT(&view) = element;
      std::memcpy(&view.bVal, p, size);
      cells[flat] = FromVariant(view);
    }
  });
  return Variant::Array(std::move(array));
}

SAFEARRAY* NewSafeArray(VARTYPE vt, const std::vector<Bound>& bounds) {
  std::vector<SAFEARRAYBOUND> sab(bounds.size());
  for (size_t d = 0; d < bounds.size(); ++d) {
    int64_t count = bounds[d].Count();
    sab[d].lLbound = bounds[d].lower;
    // A bound without cells, such as 0 to -1 for empty bytes, must become a zero count rather than
    // wrap to a huge unsigned number.
    sab[d].cElements = count > 0 ? static_cast<ULONG>(count) : 0;
  }
  SAFEARRAY* sa =
      ::SafeArrayCreate(vt, static_cast<UINT>(sab.size()), sab.data());
  if (!sa) RaisePlatformError(PlatformError::kOutOfMemory);
  return sa;
}

SAFEARRAY* ToSafeArray(const VariantArray& array) {
  VARTYPE vt = ElementVarType(array.Element());
  SAFEARRAY* sa = NewSafeArray(vt, array.Bounds());
  try {
    std::span<const Variant> cells = array.Cells();
    UINT size = ::SafeArrayGetElemsize(sa);
    ArrayData data(sa);
    ForEachCell(array.Bounds(), cells.size(), [&](size_t flat, size_t offset) {
      char* p = data.at(offset, size);
      if (vt == VT_VARIANT) {
        ToVariant(cells[flat], reinterpret_cast<VARIANT*>(p));
        return;
      }
      VARIANT v;
      ::VariantInit(&v);
      ToVariant(cells[flat], &v);
      HRESULT hr = ::VariantChangeType(&v, &v, 0, vt);
      if (FAILED(hr)) {
        ::VariantClear(&v);
        RaiseFor(hr);
      }
      // The array takes over what the value owns (text, reference). A
      // DECIMAL is the whole VARIANT's room, its kind's place included.
      if (vt == VT_DECIMAL) {
        std::memcpy(p, &V_DECIMAL(&v), sizeof(DECIMAL));
      } else {
        std::memcpy(p, &v.bVal, size);
      }
    });
  } catch (...) {
    ::SafeArrayDestroy(sa);
    throw;
  }
  return sa;
}

}  // namespace

// Gives the core's own Object when there is one, so that callers can dynamic_cast it to the
// concrete class. Any other object gets a new wrapper on each call, so two conversions of the same
// foreign object give different Objects. Null gives an empty Ref.
Ref<Object> ObjectFromUnknown(IUnknown* unknown) {
  if (!unknown) return {};
  Object* own = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(kIidCoreObject,
                                        reinterpret_cast<void**>(&own))) &&
      own) {
    Ref<Object> ref(own);
    own->Release();  // the Ref holds the reference QueryInterface gave
    return ref;
  }
  return Ref<Object>(new ForeignObject(unknown));
}

// The caller owns the returned string. The length is passed explicitly, so embedded null
// characters survive, and empty text gives an allocated empty string, not null.
BSTR NewBstr(StringView text) {
  BSTR s = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                               static_cast<UINT>(text.size()));
  if (!s) RaisePlatformError(PlatformError::kOutOfMemory);
  return s;
}

BSTR NewBstrFromUtf8(std::string_view utf8) {
  const size_t units = Utf16Length(utf8);
  if (units > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) {
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
  BSTR s = ::SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!s) RaisePlatformError(PlatformError::kOutOfMemory);
  Utf8ToUtf16(utf8, reinterpret_cast<char16_t*>(s));
  return s;
}

// A VARIANT view (not owning anything) of what the by-reference `v` points
// to, for the kinds read in place; false for the others, which are copied
// (VariantCopyInd) instead.
static bool ViewThrough(const VARIANT& v, VARIANT* view) {
  const VARTYPE base = static_cast<VARTYPE>(V_VT(&v) & ~VT_BYREF);
  // With no address to read from there is no view; FromVariant then leaves the answer to
  // VariantCopyInd.
  if (!V_BYREF(&v)) return false;
  ::VariantInit(view);
  V_VT(view) = base;
  if (base & VT_ARRAY) {
    V_ARRAY(view) = *V_ARRAYREF(&v);
    return true;
  }
  // Types are grouped by size only: the bits are copied unchanged, and the type tag set above
  // tells FromVariant how to read them.
  switch (base) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      std::memcpy(&view->iVal, V_BYREF(&v), sizeof(SHORT));
      return true;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      std::memcpy(&view->lVal, V_BYREF(&v), sizeof(LONG));
      return true;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      std::memcpy(&view->llVal, V_BYREF(&v), sizeof(LONGLONG));
      return true;
    case VT_UI1:
    case VT_I1:
      std::memcpy(&view->bVal, V_BYREF(&v), 1);
      return true;
    case VT_BSTR:
      // Copies the pointer, not the text. The view must never be cleared, or the caller's string
      // would be freed.
      V_BSTR(view) = *V_BSTRREF(&v);
      return true;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      V_UNKNOWN(view) = *V_UNKNOWNREF(&v);
      return true;
    default:
      return false;
  }
}

Variant FromVariant(const VARIANT& v) {
  VARTYPE vt = V_VT(&v);
  VARIANT view;
  if (vt == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&v)) {
    // A Variant passed by reference; read in place, also when it holds a
    // reference itself (a script's fixed-size array is a VARIANT of
    // VT_BYREF|VT_ARRAY: copying it would copy every element first).
    const VARIANT& inner = *V_VARIANTREF(&v);
    if (!(V_VT(&inner) & VT_BYREF)) return FromVariant(inner);
    if (V_VT(&inner) != (VT_BYREF | VT_VARIANT) && ViewThrough(inner, &view)) {
      return FromVariant(view);
    }
  }
  if ((vt & VT_BYREF) && vt != (VT_BYREF | VT_VARIANT) &&
      ViewThrough(v, &view)) {
    return FromVariant(view);  // read in place
  }
  if (vt & VT_BYREF) {
    VariantHolder copy;
    Check(::VariantCopyInd(copy.get(), const_cast<VARIANT*>(&v)));
    return FromVariant(*copy);
  }
  if (vt & VT_ARRAY) return FromSafeArray(V_ARRAY(&v), vt & VT_TYPEMASK);
  switch (vt) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_I2:
      return Variant::Integer(V_I2(&v));
    case VT_I4:
      return Variant::Long(V_I4(&v));
    case VT_R4:
      return Variant::Single(V_R4(&v));
    case VT_R8:
      return Variant::Double(V_R8(&v));
    case VT_CY:
      return Variant::Currency(V_CY(&v).int64);
    case VT_DATE:
      return Variant::Date(V_DATE(&v));
    case VT_BSTR:
      return Variant::String(View(V_BSTR(&v)));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return Variant::Object(ObjectFromUnknown(V_UNKNOWN(&v)));
    case VT_ERROR:
      return Variant::Error(V_ERROR(&v));
    case VT_BOOL:
      return Variant::Boolean(V_BOOL(&v) != VARIANT_FALSE);
    case VT_UI1:
      return Variant::Byte(V_UI1(&v));
    case VT_I1:
      return Variant::Integer(V_I1(&v));
    case VT_UI2:
      return Variant::Long(V_UI2(&v));
    case VT_UI4:
      return FromInteger(V_UI4(&v));
    case VT_INT:
      return FromInteger(V_INT(&v));
    case VT_UINT:
      return FromInteger(V_UINT(&v));
    case VT_I8:
      return FromInteger64(V_I8(&v));
    case VT_UI8:
      return FromUnsigned64(V_UI8(&v));
    case VT_DECIMAL:
      return FromDecimal(V_DECIMAL(&v));
    default:
      RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

void ToVariant(const Variant& value, VARIANT* out) {
  ::VariantInit(out);
  switch (value.Type()) {
    case VarType::kEmpty:
      return;
    case VarType::kNull:
      V_VT(out) = VT_NULL;
      return;
    case VarType::kInteger:
      V_VT(out) = VT_I2;
      V_I2(out) = value.AsInteger();
      return;
    case VarType::kLong:
      V_VT(out) = VT_I4;
      V_I4(out) = value.AsLong();
      return;
    case VarType::kSingle:
      V_VT(out) = VT_R4;
      V_R4(out) = value.AsSingle();
      return;
    case VarType::kDouble:
      V_VT(out) = VT_R8;
      V_R8(out) = value.AsDouble();
      return;
    case VarType::kCurrency:
      V_VT(out) = VT_CY;
      V_CY(out).int64 = value.AsCurrency();
      return;
    case VarType::kDate:
      V_VT(out) = VT_DATE;
      V_DATE(out) = value.AsDouble();
      return;
    case VarType::kLongLong:
      V_VT(out) = VT_I8;
      V_I8(out) = value.AsLongLong();
      return;
    case VarType::kULongLong:
      V_VT(out) = VT_UI8;
      V_UI8(out) = value.AsULongLong();
      return;
    case VarType::kDecimal:
      // The DECIMAL overlays the whole VARIANT: the kind goes in last.
      ToDecimal(value.AsDecimal(), &V_DECIMAL(out));
      V_VT(out) = VT_DECIMAL;
      return;
    case VarType::kString:
      V_BSTR(out) = NewBstr(value.AsString());
      V_VT(out) = VT_BSTR;
      return;
    case VarType::kObject: {
      Object* object = value.AsObject();
      if (!object) {
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = nullptr;
        return;
      }
      auto* backed = dynamic_cast<ComBacked*>(object);
      if (!backed) RaisePlatformError(PlatformError::kTypeMismatch);
      if (IDispatch* d = backed->Dispatch()) {
        d->AddRef();
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = d;
      } else {
        backed->Unknown()->AddRef();
        V_VT(out) = VT_UNKNOWN;
        V_UNKNOWN(out) = backed->Unknown();
      }
      return;
    }
    case VarType::kError:
      V_VT(out) = VT_ERROR;
      V_ERROR(out) = value.AsError();
      return;
    case VarType::kBoolean:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::kByte:
      V_VT(out) = VT_UI1;
      V_UI1(out) = value.AsByte();
      return;
    case VarType::kArray: {
      const VariantArray* array = value.AsArray();
      if (!array) {
        V_VT(out) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(out) = nullptr;
        return;
      }
      SAFEARRAY* sa = ToSafeArray(*array);
      V_VT(out) = VT_ARRAY | ElementVarType(array->Element());
      V_ARRAY(out) = sa;
      return;
    }
    case VarType::kBytes: {
      std::span<const uint8_t> bytes = value.AsBytes();
      SAFEARRAY* sa =
          NewSafeArray(VT_UI1, {Bound{0, static_cast<Long>(bytes.size()) - 1}});
      if (!bytes.empty()) {
        ArrayData data(sa);
        std::memcpy(data.at(0, 1), bytes.data(), bytes.size());
      }
      V_VT(out) = VT_ARRAY | VT_UI1;
      V_ARRAY(out) = sa;
      return;
    }
  }
  RaisePlatformError(PlatformError::kTypeMismatch);
}

void WriteThrough(const Variant& value, VARIANT* target) {
  VARTYPE vt = V_VT(target);
  if (vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT fresh;
    ToVariant(value, &fresh);
    VARIANT* slot = V_VARIANTREF(target);
    ::VariantClear(slot);
    *slot = fresh;
    return;
  }
  VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
  VARIANT v;
  ToVariant(value, &v);
  HRESULT hr = ::VariantChangeType(&v, &v, 0, base);
  if (FAILED(hr)) {
    ::VariantClear(&v);
    RaiseFor(hr);
  }
  switch (base) {
    case VT_I2:
      *V_I2REF(target) = V_I2(&v);
      return;
    case VT_I4:
      *V_I4REF(target) = V_I4(&v);
      return;
    case VT_R4:
      *V_R4REF(target) = V_R4(&v);
      return;
    case VT_R8:
      *V_R8REF(target) = V_R8(&v);
      return;
    case VT_CY:
      *V_CYREF(target) = V_CY(&v);
      return;
    case VT_I8:
      *V_I8REF(target) = V_I8(&v);
      return;
    case VT_UI8:
      *V_UI8REF(target) = V_UI8(&v);
      return;
    case VT_DECIMAL:
      *V_DECIMALREF(target) = V_DECIMAL(&v);
      return;
    case VT_DATE:
      *V_DATEREF(target) = V_DATE(&v);
      return;
    case VT_BOOL:
      *V_BOOLREF(target) = V_BOOL(&v);
      return;
    case VT_UI1:
      *V_UI1REF(target) = V_UI1(&v);
      return;
    case VT_ERROR:
      *V_ERRORREF(target) = V_ERROR(&v);
      return;
    case VT_BSTR:
      ::SysFreeString(*V_BSTRREF(target));
      *V_BSTRREF(target) = V_BSTR(&v);
      return;
    default:
      ::VariantClear(&v);
      RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

}  // namespace quintera::com
