// The portable late-bound dispatcher: names to member IDs, parameter names
// to positions, and Invoke by member ID and kind with argument checks,
// coercion to the parameter types and write-back of by-reference outputs.
//
// It works from type_description.h and calls the core classes directly, so
// every platform shares one set of calling rules:
// - the Linux component module (component.h) calls it from its instances;
// - the Windows adapter calls it from its own IDispatch::Invoke after
//   converting the caller's VARIANTs to Variant (and the written ones back);
//   its vtable (early-bound) methods call database/resultset directly.
//
// Nothing here throws: every outcome is a DispatchOutcome, except on the
// short road of the usual reads (FindDirect), whose member's failure leaves
// as the exception it raised.
#ifndef QUINTERA_AUTOMATION_DISPATCHER_H_
#define QUINTERA_AUTOMATION_DISPATCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "quintera/automation/type_description.h"
#include "quintera/common/object.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera {
class command;
class database;
class resultset;
}  // namespace quintera

namespace quintera::automation {

// The member ID a caller gets for a name that is not known (DISPID_UNKNOWN).
inline constexpr MemberId kUnknownMemberId = -1;
// The position that names the value of a property write
// (DISPID_PROPERTYPUT).
inline constexpr int kPropertyPutPosition = -3;

// Invoke flags: MemberKind bits, combinable (a script's `x = obj.Name`
// asks for a method or a property read). kPropertyPutRef is accepted as a
// property write.
inline constexpr uint16_t kInvokeMethod = 1;
inline constexpr uint16_t kInvokePropertyGet = 2;
inline constexpr uint16_t kInvokePropertyPut = 4;
inline constexpr uint16_t kInvokePropertyPutRef = 8;

// One argument as the caller gives it.
// - Omitted: the caller left the slot out (COM: VT_ERROR with
//   DISP_E_PARAMNOTFOUND). An omitted optional parameter arrives as the
//   empty value of its type: "" for String, 0 for Long, no object for a
//   resultset; an omitted required one is refused (kParamNotOptional).
// - ByValue: read only, never written.
// - ByRef: the caller's own Variant. It is read like a by-value argument and
//   written back only where the operation writes its output:
//   Execute's llng_LinesAffected (a Long) when the statement succeeds, and
//   ExecuteAll's llng_ErrorLine (a Long) when the batch fails; a command's
//   Execute llng_LinesAffected on success, its ExecuteRows llng_ErrorLine
//   on failure and llng_LinesAffected on success. Every other
//   by-reference argument (addCommand's lstr_Command, Value's lvar_Field,
//   getIndexByName's lstr_Name, MoveTo's Index, Execute's lrs_Table) is left
//   exactly as it was, kind included.
struct Argument {
  enum class Mode : uint8_t { kOmitted, kByValue, kByRef };

  Mode mode = Mode::kOmitted;
  const Variant* value = nullptr;  // kByValue, kByRef: the value read
  Variant* ref = nullptr;          // kByRef: where outputs are written

  static Argument Omitted() { return {}; }
  static Argument ByValue(const Variant& v) { return {Mode::kByValue, &v}; }
  static Argument ByRef(Variant& v) { return {Mode::kByRef, &v, &v}; }
};

// An argument passed by parameter name: `position` is what
// ParameterPositions gave for the name (kPropertyPutPosition for the value
// of a property write).
struct NamedArgument {
  int position;
  Argument argument;
};

// The arguments of one call. Positional ones fill the parameters from the
// first, in parameter order (the natural order, not COM's reversed rgvarg);
// named ones fill the parameters they name. A property write takes its value
// either as the only positional argument or as the named argument at
// kPropertyPutPosition.
struct CallArguments {
  std::span<const Argument> positional;
  std::span<const NamedArgument> named;
};

enum class DispatchStatus : uint8_t {
  kOk,
  // The member raised an error (its own, a fixed error, or one of the
  // platform's it let through): `error` holds all five fields unchanged.
  // COM: DISP_E_EXCEPTION with the error in EXCEPINFO and error info.
  kRaised,
  // A name that GetIDsOfNames does not know. COM: DISP_E_UNKNOWNNAME.
  kUnknownName,
  // No member with this ID and one of the asked kinds (an unknown ID such as
  // the private index builder's position on _resultset, or a read of a
  // write-only property, a write of a read-only one, a property call of a
  // method). COM: DISP_E_MEMBERNOTFOUND.
  kMemberNotFound,
  // More arguments than the member has parameters, or a property write
  // without exactly one value. COM: DISP_E_BADPARAMCOUNT.
  kBadParamCount,
  // A required parameter has no argument. COM: DISP_E_PARAMNOTOPTIONAL.
  kParamNotOptional,
  // A named argument names no parameter of the member, or a parameter is
  // given twice. COM: DISP_E_PARAMNOTFOUND.
  kNamedArgNotFound,
  // An argument cannot be coerced to its parameter's type: `error` holds the
  // platform error the coercion raised (13 type mismatch; 6 overflow for a
  // number beyond the Long range) and `arg_error` the parameter position.
  // COM: DISP_E_EXCEPTION with `error` (or DISP_E_TYPEMISMATCH/
  // DISP_E_OVERFLOW with puArgErr, as the adapter prefers).
  kTypeMismatch,
};

// An error record or none, used like std::optional<RaisedError>. Making an
// empty one writes one flag: GCC's std::optional clears the whole record's
// storage first, which every call that succeeds would pay for.
class OptionalError {
 public:
  OptionalError() noexcept {}
  OptionalError(const OptionalError& other) {
    if (other.engaged_) emplace(other.value_);
  }
  OptionalError(OptionalError&& other) noexcept {
    if (other.engaged_) emplace(std::move(other.value_));
  }
  OptionalError& operator=(const OptionalError& other) {
    if (this != &other) {
      if (other.engaged_) {
        emplace(other.value_);
      } else {
        reset();
      }
    }
    return *this;
  }
  OptionalError& operator=(OptionalError&& other) noexcept {
    if (this != &other) {
      if (other.engaged_) {
        emplace(std::move(other.value_));
      } else {
        reset();
      }
    }
    return *this;
  }
  ~OptionalError() { reset(); }

  template <class... Args>
  RaisedError& emplace(Args&&... args) {
    reset();
    new (&value_) RaisedError(std::forward<Args>(args)...);
    engaged_ = true;
    return value_;
  }
  void reset() noexcept {
    if (engaged_) {
      engaged_ = false;
      value_.~RaisedError();
    }
  }

  bool has_value() const noexcept { return engaged_; }
  explicit operator bool() const noexcept { return engaged_; }
  // REQUIRES: has_value().
  RaisedError& operator*() noexcept { return value_; }
  const RaisedError& operator*() const noexcept { return value_; }
  RaisedError* operator->() noexcept { return &value_; }
  const RaisedError* operator->() const noexcept { return &value_; }

 private:
  union {
    RaisedError value_;
  };
  bool engaged_ = false;
};

struct DispatchOutcome {
  DispatchStatus status = DispatchStatus::kOk;
  // The parameter position at fault (kTypeMismatch, kParamNotOptional,
  // kNamedArgNotFound); -1 otherwise.
  int arg_error = -1;
  // kRaised, kTypeMismatch: the error. Other failures: the platform error
  // that stands for the status (see ToRaisedError). kOk: none, so a call
  // that succeeds builds and destroys no error record.
  OptionalError error;

  bool ok() const { return status == DispatchStatus::kOk; }
};

// The platform error a portable (non-COM) caller raises for `outcome`:
// the error itself for kRaised and kTypeMismatch; 438 "Object doesn't
// support this property or method" for kUnknownName and kMemberNotFound;
// 450 "Wrong number of arguments or invalid property assignment" for
// kBadParamCount; 449 "Argument not optional" for kParamNotOptional; 448
// "Named argument not found" for kNamedArgNotFound. REQUIRES: !outcome.ok().
RaisedError ToRaisedError(const DispatchOutcome& outcome);

// GetIDsOfNames: names[0] is a member name, names[1..] are parameter names
// of that member. Writes one ID per name into `ids` (the member ID, then
// each parameter's position), kUnknownMemberId for each name not known.
// Returns kOk when every name was known, else kUnknownName.
// REQUIRES: ids.size() >= names.size().
DispatchStatus GetIDsOfNames(const InterfaceDesc& iface,
                             std::span<const StringView> names,
                             std::span<MemberId> ids);
// The same for names given as NUL-terminated texts (a null one is the
// empty name), read in place.
DispatchStatus GetIDsOfNames(const InterfaceDesc& iface,
                             std::span<const char16_t* const> names,
                             std::span<MemberId> ids);

// GetIDsOfNames for a member name alone (the usual question): the ID of
// the member of `iface` called `name` (a NUL-terminated text, read in
// place; null is the empty name), kUnknownMemberId for a name not known.
MemberId MemberIdOf(const InterfaceDesc& iface, const char16_t* name);

// Invokes member `id` of `target` with one of the kinds in `flags` (a
// combination of kInvoke* bits). Checks the arguments against the member's
// parameters, coerces each to its type (String, Long, a resultset
// = a Variant holding an Object that is a ResultTarget or no object,
// Variant as it is), calls the core member and, on kOk, stores its result
// in *result (Empty for a member without one; Boolean results as Boolean,
// Long as Long, String as String). *result may be null when the caller
// wants no result; it is written only on kOk. By-reference arguments are
// written back as Argument describes, on success and failure alike where
// the operation wrote them. The object is used only for the length of the
// call.
DispatchOutcome Invoke(database& target, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result);
DispatchOutcome Invoke(resultset& target, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result);
DispatchOutcome Invoke(command& target, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result);

// Invokes on `object` through its interface: as the two overloads above for
// a database or a resultset; kMemberNotFound for any other object.
DispatchOutcome Invoke(Object& object, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result);

}  // namespace quintera::automation

#endif  // QUINTERA_AUTOMATION_DISPATCHER_H_
