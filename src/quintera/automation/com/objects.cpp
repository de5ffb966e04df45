#include "quintera/automation/com/objects.h"

#include <array>
#include <atomic>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quintera/automation/com/com_error.h"
#include "quintera/automation/com/interfaces.h"
#include "quintera/automation/com/variant_bridge.h"
#include "quintera/automation/component.h"
#include "quintera/automation/dispatcher.h"
#include "quintera/automation/short_road.h"
#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/utf8_cells.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "quintera/resultset/value_cell.h"

// A member of _resultset is called EOF, like the C library's macro.
#pragma push_macro("EOF")
#undef EOF

namespace quintera::com {

namespace {

using automation::Argument;
using automation::DispatchOutcome;
using automation::DispatchStatus;
using automation::InterfaceDesc;
using automation::NamedArgument;

// The dispatcher's outcomes answer with the platform's statuses, the same
// numbers on every platform.
static_assert(component::kException == DISP_E_EXCEPTION &&
              component::kUnknownName == DISP_E_UNKNOWNNAME &&
              component::kMemberNotFound == DISP_E_MEMBERNOTFOUND &&
              component::kBadParamCount == DISP_E_BADPARAMCOUNT &&
              component::kParamNotOptional == DISP_E_PARAMNOTOPTIONAL &&
              component::kParamNotFound == DISP_E_PARAMNOTFOUND &&
              component::kFail == E_FAIL);

HRESULT StatusOf(DispatchStatus status) {
  return static_cast<HRESULT>(component::StatusOf(status));
}

// A Long output parameter of a vtable member: the core writes a Long, the
// caller's slot is a LONG; copied back whichever way the call ends, so what
// the core wrote (or left) is what the caller sees.
class LongOut {
 public:
  explicit LongOut(LONG* slot) : slot_(slot), value_(slot ? *slot : 0) {}
  ~LongOut() {
    if (slot_) *slot_ = static_cast<LONG>(value_);
  }
  LongOut(const LongOut&) = delete;
  LongOut& operator=(const LongOut&) = delete;
  Long* get() { return slot_ ? &value_ : nullptr; }

 private:
  LONG* slot_;
  Long value_;
};

// The per-call arrays of IDispatch::Invoke: on the stack for the argument
// counts members have, on the heap beyond (a call the dispatcher refuses).
// Only the `n` elements asked for are made. The portable module has no
// such arrays: its callers pass the dispatcher's own Argument arrays, which
// it hands on as they are, while a COM caller's VARIANTs are converted one
// by one into these.
template <class T>
class CallBuffer {
 public:
  explicit CallBuffer(size_t n) : size_(n) {
    if (n > kOnStack) {
      heap_.resize(n);
      data_ = heap_.data();
    } else {
      data_ = std::launder(reinterpret_cast<T*>(local_));
      for (size_t i = 0; i < n; ++i) new (&local_[i * sizeof(T)]) T();
    }
  }
  CallBuffer(const CallBuffer&) = delete;
  CallBuffer& operator=(const CallBuffer&) = delete;
  ~CallBuffer() {
    if (size_ <= kOnStack) {
      for (size_t i = 0; i < size_; ++i) data_[i].~T();
    }
  }

  T& operator[](size_t i) { return data_[i]; }
  std::span<T> span() { return {data_, size_}; }

 private:
  static constexpr size_t kOnStack = 8;
  alignas(T) unsigned char local_[kOnStack * sizeof(T)];
  std::vector<T> heap_;
  size_t size_;
  T* data_ = nullptr;
};

// The texts of an object's recent short String arguments (column names,
// mostly), so a script that reads cells by name passes the same key without
// a new copy of it on every call. A call that finds the cache in use by
// another thread makes its own copy. The portable module needs none: its
// callers pass our Variants, whose text a kept key shares, so the same key
// arrives as the same text and the resultset's key cache finds it by its
// address; here every call brings a new BSTR, which this gives back as the
// text kept from an earlier call, for that cache to find. Gain: a late-bound
// Invoke of Value("name") 88 to 90 ns with it, 170 to 186 ns with every
// text copied anew (x64 release DLL under Wine, two alternated runs each,
// medians of three rounds; QUINTERA_BENCH=values bash
// scripts/bench-scripts.sh x64, the idispatch_probe line).
class RecentTexts {
 public:
  Variant Get(StringView text) {
    if (text.size() > kLongest ||
        busy_.test_and_set(std::memory_order_acquire)) {
      return Variant::String(text);
    }
    struct Leave {
      std::atomic_flag& busy;
      ~Leave() { busy.clear(std::memory_order_release); }
    } leave{busy_};
    for (const Variant& known : texts_) {
      if (known.Type() == VarType::kString && known.AsString() == text) {
        return known;
      }
    }
    Variant fresh = Variant::String(text);
    texts_[next_] = fresh;
    next_ = (next_ + 1) % texts_.size();
    return fresh;
  }

 private:
  static constexpr size_t kLongest = 64;
  std::array<Variant, 4> texts_;
  size_t next_ = 0;
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

// The text of a String argument as the caller passes it: by value, by
// reference, or in a Variant by reference; null for any other kind.
const BSTR* TextOf(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_BSTR:
      return &V_BSTR(&v);
    case VT_BYREF | VT_BSTR:
      return V_BSTRREF(&v);
    case VT_BYREF | VT_VARIANT:
      return V_VARIANTREF(&v) && V_VT(V_VARIANTREF(&v)) == VT_BSTR
                 ? &V_BSTR(V_VARIANTREF(&v))
                 : nullptr;
    default:
      return nullptr;
  }
}

// Writes the cell rs.Value(key) reads into *out (cleared or uninitialised;
// null: the cell is only found), raising what Value raises. A TEXT cell
// kept as UTF-8 is converted once, straight into the new BSTR, with no
// String Variant between; any other cell goes through its Variant.
// Gain: IDispatch::Invoke of Value("name") on a TEXT cell of a table
// Execute loaded, 104-111 ns a call instead of 193 under Wine x64 (136
// instead of 287 x86); from cscript, the component's cost over an object
// that only returns a new BSTR 0.04-0.08 us instead of 0.16-0.18 (VBScript)
// and 0.03-0.05 instead of 0.11-0.12 (JScript) x64, -0.02 instead of
// 0.10-0.12 and 0.09-0.11 x86: QUINTERA_BENCH=values bash
// scripts/bench-scripts.sh x64 (or x86)
void ValueInto(const resultset& rs, const Variant& key, VARIANT* out) {
  const CellTable* cells = nullptr;
  Long row = 0;
  Long column = 0;
  Variant value = FindValueCell(rs, key, cells, row, column);
  if (!out) return;
  if (cells) {
    std::string_view utf8;
    const Utf8Cells* texts = AsUtf8Cells(cells);
    if (texts && texts->TextAt(row, column, utf8)) {
      V_BSTR(out) = NewBstrFromUtf8(utf8);
      V_VT(out) = VT_BSTR;
      return;
    }
    ToVariant(cells->Cell(row, column), out);
    return;
  }
  ToVariant(value, out);
}

// A null pointer where a vtable member needs one: E_POINTER, no error info.
struct MissingPointer {};
void Require(const void* p) {
  if (!p) throw MissingPointer{};
}

// What the two classes share: reference counting on the core Object,
// QueryInterface, error info support and IDispatch over the dispatcher.
template <class Core, class Iface>
class Instance : public Core,
                 public Iface,
                 public ISupportErrorInfo,
                 public ComBacked {
 public:
  explicit Instance(const InterfaceDesc& desc)
      : desc_(desc), iid_(AsGuid(desc.iid)) {}

  // IUnknown. Lifetime is the core Object's: references held by the
  // system's own Variants count too.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
      *out = static_cast<Iface*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else if (riid == kIidCoreObject) {
      *out = static_cast<Object*>(this);
    } else {
      return E_NOINTERFACE;
    }
    Object::AddRef();
    if (riid != kIidCoreObject) com_refs_.fetch_add(1);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    Object::AddRef();
    return com_refs_.fetch_add(1) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is only for diagnostics; read it before the object may end.
    ULONG left = com_refs_.fetch_sub(1) - 1;
    Object::Release();
    return left;
  }

  // ISupportErrorInfo.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == iid_ ? S_OK : S_FALSE;
  }

  // ComBacked.
  IUnknown* Unknown() noexcept override { return static_cast<Iface*>(this); }
  IDispatch* Dispatch() noexcept override { return static_cast<Iface*>(this); }

  // IDispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID,
                                        ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return TypeInfoOf(iid_, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names,
                                          UINT count, LCID,
                                          DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    try {
      CallBuffer<StringView> views(count);
      for (UINT i = 0; i < count; ++i) {
        views[i] = names[i]
                       ? StringView(reinterpret_cast<const char16_t*>(names[i]))
                       : StringView();
      }
      // DISPID is a LONG, a type of its own beside int32_t.
      CallBuffer<automation::MemberId> found(count);
      HRESULT hr = StatusOf(
          automation::GetIDsOfNames(desc_, views.span(), found.span()));
      for (UINT i = 0; i < count; ++i) ids[i] = found[i];
      return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* arg_error) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none{};
    if (!params) params = &none;
    const UINT n = params->cArgs;
    const UINT named = params->cNamedArgs;
    if (named > n || (n && !params->rgvarg) ||
        (named && !params->rgdispidNamedArgs)) {
      return E_INVALIDARG;
    }
    try {
      return Dispatch(id, flags, *params, result, excep, arg_error);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return ReportCaught(iid_, excep);
    }
  }

 protected:
  // Runs a vtable member that answers through `out`: the value `body`
  // returns is written there (E_POINTER for a null `out`).
  template <class T, class F>
  HRESULT Answer(T* out, F&& body) noexcept {
    return Member([&] {
      Require(out);
      *out = body();
    });
  }

  // Runs a vtable member through the error funnel.
  template <class F>
  HRESULT Member(F&& body) noexcept {
    bool missing = false;
    HRESULT hr = Guard(iid_, [&] {
      try {
        body();
      } catch (const MissingPointer&) {
        missing = true;
      }
    });
    return missing ? E_POINTER : hr;
  }

 private:
  // rgvarg holds the arguments last first; named ones come first in it.
  static UINT SlotOfPosition(const DISPPARAMS& p, int position) {
    const UINT positional = p.cArgs - p.cNamedArgs;
    if (position >= 0 && UINT(position) < positional) {
      return p.cArgs - 1 - UINT(position);
    }
    for (UINT i = 0; i < p.cNamedArgs; ++i) {
      if (p.rgdispidNamedArgs[i] == position) return i;
    }
    return 0;
  }

  // True when the argument in rgvarg[i] fills a parameter that a member
  // may write back (a Long passed in/out): only those are compared before
  // and after the call. The others (a command text, a key, an array) are
  // never written, so they need no copy.
  static bool MayWriteBack(const automation::MemberDesc* member,
                           const DISPPARAMS& p, UINT i) {
    if (!member) return false;
    const int position =
        i < p.cNamedArgs ? int(p.rgdispidNamedArgs[i]) : int(p.cArgs - 1 - i);
    if (position < 0 || size_t(position) >= member->parameters.size()) {
      return false;
    }
    const automation::ParameterDesc& param =
        member->parameters[size_t(position)];
    return param.passing == automation::Passing::kInOut &&
           param.type == automation::ValueType::kLong;
  }

  // The usual reads (Value, hasNext, Eof, ...) straight to the member, on
  // the dispatcher's short road (short_road.h): their one parameter takes
  // a Variant as it is and is never written back, so the caller's VARIANT
  // is converted once and the member runs on that; no argument arrays, no
  // write-back test, no outcome. False for any other call, which the full
  // road then answers; true with *hr set when the call was answered, as the
  // full road would have answered it. Gain: Value("name") on a TEXT cell
  // from cscript under Wine x64, the component's cost over a do-nothing
  // object that returns a new BSTR, 0.137 us instead of 0.215 (VBScript) and
  // 0.085 us instead of 0.175 (JScript):
  // QUINTERA_BENCH=values bash scripts/bench-scripts.sh x64 200000 5 20000
  bool DispatchDirect(DISPID id, WORD flags, const DISPPARAMS& p,
                      VARIANT* result, EXCEPINFO* excep, HRESULT* hr) {
    if (p.cNamedArgs != 0 || p.cArgs > 1) return false;
    // Whether the member is on the short road at all, before any argument
    // is read: a stand-in value passes FindDirect's argument test.
    static const Variant kStandIn;
    const Argument probe = Argument::ByValue(kStandIn);
    const automation::DirectEntry<Core>* direct =
        automation::FindDirect<Core>(id, flags, &probe, p.cArgs);
    if (!direct) return false;
    Variant value;
    Argument arg;
    if (p.cArgs == 1) {
      VARIANT& v = p.rgvarg[0];
      if (V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND) {
        return false;  // omitted: the full road answers
      }
      const BSTR* text = TextOf(v);
      if (text) {
        value = recent_texts_.Get(View(*text));
      } else {
        try {
          value = FromVariant(v);
        } catch (const RaisedError&) {
          return false;  // the full road reports the argument
        }
      }
      arg = (V_VT(&v) & VT_BYREF) ? Argument::ByRef(value)
                                  : Argument::ByValue(value);
    }
    if constexpr (std::is_same_v<Core, resultset>) {
      if (id == automation::resultset_ids::kValue) {
        try {
          ValueInto(*this, value, result);
        } catch (...) {
          *hr = ReportCaught(iid_, excep);
          return true;
        }
        *hr = S_OK;
        return true;
      }
    }
    Variant out;
    try {
      direct->call(static_cast<Core&>(*this), &arg, result ? &out : nullptr);
    } catch (...) {
      *hr = ReportCaught(iid_, excep);
      return true;
    }
    if (result) ToVariant(out, result);
    *hr = S_OK;
    return true;
  }

  HRESULT Dispatch(DISPID id, WORD flags, const DISPPARAMS& p, VARIANT* result,
                   EXCEPINFO* excep, UINT* arg_error) {
    if (HRESULT hr; DispatchDirect(id, flags, p, result, excep, &hr)) {
      return hr;
    }
    const UINT n = p.cArgs;
    // The member the dispatcher will call, for the write-back test only
    // (the dispatcher resolves it again and answers for a wrong one).
    uint16_t kinds =
        flags & (automation::kInvokeMethod | automation::kInvokePropertyGet |
                 automation::kInvokePropertyPut);
    if (flags & automation::kInvokePropertyPutRef) {
      kinds |= automation::kInvokePropertyPut;
    }
    const automation::MemberDesc* member =
        automation::FindMember(desc_, id, kinds);
    CallBuffer<Variant> values(n);
    CallBuffer<std::optional<Variant>> before(n);
    CallBuffer<Argument> args(n);
    for (UINT i = 0; i < n; ++i) {
      VARIANT& v = p.rgvarg[i];
      if (V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND) {
        continue;  // omitted
      }
      try {
        const BSTR* text = TextOf(v);
        values[i] = text ? recent_texts_.Get(View(*text)) : FromVariant(v);
      } catch (const RaisedError&) {
        if (arg_error) *arg_error = i;
        return DISP_E_TYPEMISMATCH;
      }
      if (V_VT(&v) & VT_BYREF) {
        if (MayWriteBack(member, p, i)) before[i] = values[i];
        args[i] = Argument::ByRef(values[i]);
      } else {
        args[i] = Argument::ByValue(values[i]);
      }
    }
    const UINT named = p.cNamedArgs;
    CallBuffer<Argument> positional(n - named);
    for (UINT k = named; k < n; ++k) {
      positional[k - named] = args[n - 1 - (k - named)];
    }
    CallBuffer<NamedArgument> by_name(named);
    for (UINT i = 0; i < named; ++i) {
      by_name[i] = {p.rgdispidNamedArgs[i], args[i]};
    }
    automation::CallArguments call{positional.span(), by_name.span()};
    Variant out;
    DispatchOutcome outcome = automation::Invoke(
        static_cast<Core&>(*this), id, flags, call, result ? &out : nullptr);
    // Outputs the operation wrote reach the caller's variables whichever
    // way it ended; untouched ones keep their kind.
    for (UINT i = 0; i < n; ++i) {
      if (before[i] && !(values[i] == *before[i])) {
        WriteThrough(values[i], &p.rgvarg[i]);
      }
    }
    switch (outcome.status) {
      case DispatchStatus::kOk:
        if (result) ToVariant(out, result);
        return S_OK;
      case DispatchStatus::kTypeMismatch:
      case DispatchStatus::kParamNotOptional:
      case DispatchStatus::kNamedArgNotFound:
        if (arg_error && outcome.arg_error >= 0) {
          *arg_error = SlotOfPosition(p, outcome.arg_error);
        }
        break;
      default:
        break;
    }
    if ((outcome.status == DispatchStatus::kRaised ||
         outcome.status == DispatchStatus::kTypeMismatch) &&
        outcome.error) {
      FillExcepInfo(*outcome.error, excep);
      HRESULT hr = ReportError(*outcome.error, iid_);
      return excep ? DISP_E_EXCEPTION : hr;
    }
    return StatusOf(outcome.status);
  }

  const InterfaceDesc& desc_;
  const IID iid_;
  RecentTexts recent_texts_;
  std::atomic<ULONG> com_refs_{0};
};

// The target Execute loads a table into, from the caller's _resultset slot.
Ref<Object> TargetOf(_resultset** slot) {
  if (!slot || !*slot) return {};
  return ObjectFromUnknown(*slot);
}

// The vtable form of an Execute member: runs `execute` with the resultset
// the caller's slot names (or none) and the caller's lines-affected slot,
// and stores its answer in *result.
template <class F>
void ExecuteInto(_resultset** lrs_Table, LONG* llng_LinesAffected,
                 VARIANT_BOOL* result, F&& execute) {
  Require(result);
  Ref<Object> target = TargetOf(lrs_Table);
  LongOut lines(llng_LinesAffected);
  *result = execute(dynamic_cast<ResultTarget*>(target.get()), lines.get());
}

class DatabaseObject final : public Instance<database, _database> {
 public:
  DatabaseObject() : Instance(automation::kDatabaseInterface) {}

  HRESULT STDMETHODCALLTYPE get_Handle(LONG* result) override {
    return Answer(result, [&] { return database::Handle(); });
  }
  HRESULT STDMETHODCALLTYPE get_DataBasePath(BSTR* result) override {
    return Answer(result, [&] { return NewBstr(database::DataBasePath()); });
  }
  HRESULT STDMETHODCALLTYPE put_DataBasePath(BSTR valor) override {
    return Member([&] { database::DataBasePath(View(valor)); });
  }
  HRESULT STDMETHODCALLTYPE CreateDataBase(BSTR lstr_Path,
                                           BSTR lstr_DataBaseName,
                                           VARIANT_BOOL* result) override {
    return Answer(result, [&] {
      return database::CreateDataBase(View(lstr_Path), View(lstr_DataBaseName));
    });
  }
  HRESULT STDMETHODCALLTYPE OpenDataBase(BSTR lstr_DataBasePath,
                                         VARIANT_BOOL* result) override {
    return Answer(result, [&] {
      return database::OpenDataBase(View(lstr_DataBasePath));
    });
  }
  HRESULT STDMETHODCALLTYPE CloseDataBase(VARIANT_BOOL* result) override {
    return Answer(result, [&] { return database::CloseDataBase(); });
  }
  HRESULT STDMETHODCALLTYPE addCommand(BSTR* lstr_Command,
                                       LONG* result) override {
    return Answer(result, [&] {
      Require(lstr_Command);
      return database::addCommand(View(*lstr_Command));
    });
  }
  HRESULT STDMETHODCALLTYPE Execute(BSTR lstr_Command, _resultset** lrs_Table,
                                    LONG* llng_LinesAffected,
                                    VARIANT_BOOL* result) override {
    return Member([&] {
      ExecuteInto(lrs_Table, llng_LinesAffected, result,
                  [&](ResultTarget* target, Long* lines) {
                    return database::Execute(View(lstr_Command), target, lines);
                  });
    });
  }
  HRESULT STDMETHODCALLTYPE ExecuteAll(LONG* llng_ErrorLine,
                                       LONG* llng_LinesAffected,
                                       VARIANT_BOOL* result) override {
    return Member([&] {
      Require(result);
      LongOut error_line(llng_ErrorLine);
      LongOut lines(llng_LinesAffected);
      *result = database::ExecuteAll(error_line.get(), lines.get());
    });
  }
};

class ResultsetObject final : public Instance<resultset, _resultset> {
 public:
  ResultsetObject() : Instance(automation::kResultsetInterface) {}

  HRESULT STDMETHODCALLTYPE put_ArrayValues(VARIANT value) override {
    return Member([&] { resultset::ArrayValues(FromVariant(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_RowNumber(LONG* result) override {
    return Answer(result, [&] { return resultset::RowNumber(); });
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* result) override {
    return Answer(result, [&] { return resultset::Count(); });
  }
  HRESULT STDMETHODCALLTYPE get_Columns(LONG* result) override {
    return Answer(result, [&] { return resultset::Columns(); });
  }
  HRESULT STDMETHODCALLTYPE EOF(VARIANT_BOOL* result) override {
    return Answer(result, [&] { return resultset::Eof(); });
  }
  HRESULT STDMETHODCALLTYPE hasNext(VARIANT_BOOL* result) override {
    return Answer(result, [&] { return resultset::hasNext(); });
  }
  HRESULT STDMETHODCALLTYPE Value(VARIANT* lvar_Field,
                                  VARIANT* result) override {
    return Member([&] {
      Require(lvar_Field);
      Require(result);
      ValueInto(*this, FromVariant(*lvar_Field), result);
    });
  }
  HRESULT STDMETHODCALLTYPE MoveFirst() override {
    return Member([&] { resultset::MoveFirst(); });
  }
  HRESULT STDMETHODCALLTYPE MoveBefore() override {
    return Member([&] { resultset::MoveBefore(); });
  }
  HRESULT STDMETHODCALLTYPE MoveNext() override {
    return Member([&] { resultset::MoveNext(); });
  }
  HRESULT STDMETHODCALLTYPE MoveLast() override {
    return Member([&] { resultset::MoveLast(); });
  }
  HRESULT STDMETHODCALLTYPE MoveTo(LONG* Index) override {
    return Member([&] {
      Require(Index);
      resultset::MoveTo(static_cast<Long>(*Index));
    });
  }
  HRESULT STDMETHODCALLTYPE getIndexByName(BSTR* lstr_Name,
                                           LONG* result) override {
    return Answer(result, [&] {
      Require(lstr_Name);
      return resultset::getIndexByName(View(*lstr_Name));
    });
  }
};

// A command's database, from the caller's _database slot: one of ours, or
// a type mismatch (a command needs the connection of our own database).
Ref<database> DatabaseOf(_database* slot) {
  if (!slot) return {};
  Ref<Object> object = ObjectFromUnknown(slot);
  auto* db = dynamic_cast<database*>(object.get());
  if (!db) RaisePlatformError(PlatformError::kTypeMismatch);
  return Ref<database>(db);
}

// An optional VARIANT argument of the vtable as a Long: nothing when it is
// omitted or Empty; a value without a Long form raises (13, 6).
std::optional<Long> OptionalLong(const VARIANT& v) {
  if (V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND) {
    return std::nullopt;
  }
  const Variant value = FromVariant(v);
  switch (value.Type()) {
    case VarType::kEmpty:
      return std::nullopt;
    case VarType::kBoolean:
      return value.AsBoolean() != 0 ? kTrue : kFalse;
    case VarType::kNull:
    case VarType::kObject:
    case VarType::kArray:
    case VarType::kBytes:
    case VarType::kError:
      RaisePlatformError(PlatformError::kTypeMismatch);
    default:
      return ToLong(value);
  }
}

class CommandObject final : public Instance<command, _command> {
 public:
  CommandObject() : Instance(automation::kCommandInterface) {}

  HRESULT STDMETHODCALLTYPE get_Parameter(VARIANT Index,
                                          VARIANT* result) override {
    return Member([&] {
      Require(result);
      Variant value = command::Parameter(FromVariant(Index));
      ToVariant(value, result);
    });
  }
  HRESULT STDMETHODCALLTYPE put_Parameter(VARIANT Index,
                                          VARIANT value) override {
    return Member(
        [&] { command::Parameter(FromVariant(Index), FromVariant(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_ParameterCount(LONG* result) override {
    return Member([&] {
      Require(result);
      *result = command::ParameterCount();
    });
  }
  HRESULT STDMETHODCALLTYPE get_ParameterName(LONG Position,
                                              BSTR* result) override {
    return Member([&] {
      Require(result);
      *result = NewBstr(command::ParameterName(static_cast<Long>(Position)));
    });
  }
  HRESULT STDMETHODCALLTYPE get_CommandText(BSTR* result) override {
    return Member([&] {
      Require(result);
      *result = NewBstr(command::CommandText());
    });
  }
  HRESULT STDMETHODCALLTYPE get_Changes(LONG* result) override {
    return Member([&] {
      Require(result);
      *result = command::Changes();
    });
  }
  HRESULT STDMETHODCALLTYPE get_LastInsertRowId(VARIANT* result) override {
    return Member([&] {
      Require(result);
      ToVariant(command::LastInsertRowId(), result);
    });
  }
  HRESULT STDMETHODCALLTYPE get_Column(VARIANT Index,
                                       VARIANT* result) override {
    return Member([&] {
      Require(result);
      Variant value = command::Column(FromVariant(Index));
      ToVariant(value, result);
    });
  }
  HRESULT STDMETHODCALLTYPE get_ColumnCount(LONG* result) override {
    return Member([&] {
      Require(result);
      *result = command::ColumnCount();
    });
  }
  HRESULT STDMETHODCALLTYPE get_ColumnName(LONG Position,
                                           BSTR* result) override {
    return Member([&] {
      Require(result);
      *result = NewBstr(command::ColumnName(static_cast<Long>(Position)));
    });
  }
  HRESULT STDMETHODCALLTYPE get_ColumnType(LONG Position,
                                           BSTR* result) override {
    return Member([&] {
      Require(result);
      *result = NewBstr(command::ColumnType(static_cast<Long>(Position)));
    });
  }
  HRESULT STDMETHODCALLTYPE Prepare(_database* lobj_Database,
                                    BSTR lstr_Command) override {
    return Member([&] {
      Ref<database> db = DatabaseOf(lobj_Database);
      command::Prepare(db.get(), View(lstr_Command));
    });
  }
  HRESULT STDMETHODCALLTYPE Execute(_resultset** lrs_Table,
                                    LONG* llng_LinesAffected,
                                    VARIANT_BOOL* result) override {
    return Member([&] {
      ExecuteInto(lrs_Table, llng_LinesAffected, result,
                  [&](ResultTarget* target, Long* lines) {
                    return command::Execute(target, lines);
                  });
    });
  }
  HRESULT STDMETHODCALLTYPE ExecuteRows(VARIANT lvar_Rows, LONG* llng_ErrorLine,
                                        LONG* llng_LinesAffected,
                                        VARIANT RowCount, VARIANT Layout,
                                        VARIANT_BOOL* result) override {
    return Member([&] {
      Require(result);
      Variant rows = FromVariant(lvar_Rows);
      const std::optional<Long> count = OptionalLong(RowCount);
      const Long layout = OptionalLong(Layout).value_or(Long{0});
      LongOut error_line(llng_ErrorLine);
      LongOut lines(llng_LinesAffected);
      *result = command::ExecuteRows(rows, error_line.get(), lines.get(), count,
                                     layout);
    });
  }
  HRESULT STDMETHODCALLTYPE ClearParameters() override {
    return Member([&] { command::ClearParameters(); });
  }
  HRESULT STDMETHODCALLTYPE ExecuteValues(VARIANT Values,
                                          _resultset** lrs_Table,
                                          LONG* llng_LinesAffected,
                                          VARIANT_BOOL* result) override {
    return Member([&] {
      Variant values = FromVariant(Values);
      ExecuteInto(lrs_Table, llng_LinesAffected, result,
                  [&](ResultTarget* target, Long* lines) {
                    return command::ExecuteValues(values, target, lines);
                  });
    });
  }
  HRESULT STDMETHODCALLTYPE ExecuteArray(VARIANT WithHeader,
                                         VARIANT* result) override {
    return Member([&] {
      Require(result);
      const std::optional<Long> header = OptionalLong(WithHeader);
      Variant table = command::ExecuteArray(ToBoolean(!header || *header != 0));
      ToVariant(table, result);
    });
  }
  HRESULT STDMETHODCALLTYPE Step(VARIANT_BOOL* result) override {
    return Member([&] {
      Require(result);
      *result = command::Step();
    });
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    return Member([&] { command::Reset(); });
  }
};

template <class T>
HRESULT Create(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    Ref<T> object(new T);
    return object->QueryInterface(iid, out);
  } catch (const RaisedError& e) {
    return ReportError(e, IID_NULL);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT CreateDatabase(REFIID iid, void** out) noexcept {
  return Create<DatabaseObject>(iid, out);
}

HRESULT CreateResultset(REFIID iid, void** out) noexcept {
  return Create<ResultsetObject>(iid, out);
}

HRESULT CreateCommand(REFIID iid, void** out) noexcept {
  return Create<CommandObject>(iid, out);
}

}  // namespace quintera::com

#pragma pop_macro("EOF")
