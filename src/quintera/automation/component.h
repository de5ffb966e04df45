// The binary interface of the Linux component module Quintera.so: what its
// four entry points hand out and how a late-bound client talks to it.
//
// It follows the in-process server model of the platform's component
// technology, reduced to what a late-bound client needs:
//
//   DllGetClassObject(&clsid, &kIidClassFactory, &p) -> ClassObject*
//   ClassObject::CreateInstance(nullptr, &iid, &p)   -> DispatchObject*
//   DispatchObject::GetIDsOfNames / Invoke            -> members by name / ID
//   every interface: QueryInterface, AddRef, Release (the last Release ends
//   the object); DllCanUnloadNow answers kOk once nothing is alive.
//
// The interfaces are abstract classes with pure virtual members only and no
// data, so their vtables have the platform's component layout (slot 0
// QueryInterface, 1 AddRef, 2 Release, then the members in order); they are
// never deleted through these pointers. Values travel as quintera::Variant
// (common/variant.h) and errors as quintera::RaisedError: a client builds
// with the same headers, as every client in this tree does. Identities are
// automation::Guid. Results are HRESULT-style status codes.
//
// Objects are passed as arguments by value in a Variant: QueryInterface
// with kIidObject gives the instance's Object* (with a reference), which
// Variant::Object takes. The registration records the apartment model, but
// no apartment marshals calls into the creating thread here: each instance
// runs the calls on it one at a time, and a call that arrives while another
// thread is inside the object waits for it to finish.
#ifndef QUINTERA_AUTOMATION_COMPONENT_H_
#define QUINTERA_AUTOMATION_COMPONENT_H_

#include <cstdint>
#include <string_view>

#include "quintera/automation/dispatcher.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/object.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/variant.h"

namespace quintera::component {

using HResult = int32_t;
using automation::Guid;
using automation::MemberId;

inline constexpr HResult kOk = 0;     // S_OK
inline constexpr HResult kFalse = 1;  // S_FALSE
inline constexpr HResult kNoInterface = HResult(0x80004002);
inline constexpr HResult kPointer = HResult(0x80004003);
inline constexpr HResult kFail = HResult(0x80004005);
inline constexpr HResult kOutOfMemory = HResult(0x8007000E);
inline constexpr HResult kNoAggregation = HResult(0x80040110);
inline constexpr HResult kClassNotAvailable = HResult(0x80040111);
inline constexpr HResult kRegisterClassFailed = HResult(0x80040201);
inline constexpr HResult kMemberNotFound = HResult(0x80020003);
inline constexpr HResult kParamNotFound = HResult(0x80020004);
inline constexpr HResult kTypeMismatch = HResult(0x80020005);
inline constexpr HResult kUnknownName = HResult(0x80020006);
inline constexpr HResult kException = HResult(0x80020009);
inline constexpr HResult kBadParamCount = HResult(0x8002000E);
inline constexpr HResult kParamNotOptional = HResult(0x8002000F);

// The identity under which an instance hands out its quintera::Object*.
inline constexpr Guid kIidObject = automation::kIidCoreObject;

// The status for a dispatcher outcome: kOk, kException for an error a
// member raised or a failed coercion, and the matching dispatch status for
// the others (kMemberNotFound, kUnknownName, kBadParamCount,
// kParamNotOptional, kParamNotFound). These are the platform's own numbers,
// so the Windows adapter's IDispatch answers with the same ones.
constexpr HResult StatusOf(automation::DispatchStatus status) {
  using automation::DispatchStatus;
  switch (status) {
    case DispatchStatus::kOk:
      return kOk;
    case DispatchStatus::kRaised:
    case DispatchStatus::kTypeMismatch:
      return kException;
    case DispatchStatus::kUnknownName:
      return kUnknownName;
    case DispatchStatus::kMemberNotFound:
      return kMemberNotFound;
    case DispatchStatus::kBadParamCount:
      return kBadParamCount;
    case DispatchStatus::kParamNotOptional:
      return kParamNotOptional;
    case DispatchStatus::kNamedArgNotFound:
      return kParamNotFound;
  }
  return kFail;
}

class Unknown {
 public:
  // Writes the interface `iid` of this object into *out with a new
  // reference and returns kOk, or writes null and returns kNoInterface.
  // kPointer for a null `out`.
  virtual HResult QueryInterface(const Guid* iid, void** out) noexcept = 0;
  // Take and give up a reference; they return a count for diagnostics only.
  virtual uint32_t AddRef() noexcept = 0;
  virtual uint32_t Release() noexcept = 0;

 protected:
  ~Unknown() = default;
};

// A class object: answers to kIidUnknown and kIidClassFactory. Class
// objects live as long as the module; their references keep the module
// loaded (DllCanUnloadNow answers kFalse while any is held).
class ClassObject : public Unknown {
 public:
  // Creates a fresh instance of the class (its creation step runs) and
  // writes its interface `iid` into *out. kNoAggregation for a non-null
  // `outer`; kNoInterface for an identity the instance does not answer to;
  // kOutOfMemory, or kFail when the creation step raised.
  virtual HResult CreateInstance(Unknown* outer, const Guid* iid,
                                 void** out) noexcept = 0;
  // Nonzero `lock` keeps the module loaded until a matching call with 0.
  virtual HResult LockServer(int32_t lock) noexcept = 0;

 protected:
  ~ClassObject() = default;
};

// The arguments of one Invoke, as in automation::CallArguments: positional
// ones in parameter order (first parameter first), named ones by position.
struct DispatchParams {
  const automation::Argument* positional = nullptr;
  uint32_t positional_count = 0;
  const automation::NamedArgument* named = nullptr;
  uint32_t named_count = 0;
};

// An instance: answers to kIidUnknown, kIidDispatch, the identity of its
// class's default interface, and kIidObject.
class DispatchObject : public Unknown {
 public:
  // names[0] is a member name, names[1..count-1] parameter names of that
  // member (letter case ignored). Writes one ID per name into ids
  // (automation::kUnknownMemberId for an unknown one). Returns kOk, or
  // kUnknownName when any name is unknown; kPointer for null arrays.
  virtual HResult GetIDsOfNames(const char16_t* const* names, uint32_t count,
                                MemberId* ids) noexcept = 0;

  // Invokes member `id` with `flags` (automation::kInvoke* bits), as
  // automation::Invoke describes. On kOk writes the result into *result
  // (when not null). On kException writes the error, all five fields, into
  // *error (when not null); on kTypeMismatch-like faults and
  // kParamNotOptional/kParamNotFound writes the parameter position into
  // *arg_error (when not null). By-reference arguments are written back as
  // automation::Argument describes.
  virtual HResult Invoke(MemberId id, uint16_t flags,
                         const DispatchParams* params, Variant* result,
                         RaisedError* error, uint32_t* arg_error) noexcept = 0;

 protected:
  ~DispatchObject() = default;
};

// Creates an instance of the class registered as `prog_id`
// ("Quintera.database", "Quintera.resultset"): finds and loads its module
// through platform/object_creation.h, asks its class object for an instance
// and writes the instance's DispatchObject into *out (null on failure).
// Returns kOk, the class object's or the entry point's failure status, or
// platform::kClassNotRegistered. kPointer for a null `out`.
HResult CreateObject(std::string_view prog_id, DispatchObject** out);

// The four entry points, as the module exports them (C linkage).
using DllGetClassObjectFn = HResult (*)(const Guid* clsid, const Guid* iid,
                                        void** out);
using DllCanUnloadNowFn = HResult (*)();
using DllRegisterServerFn = HResult (*)();
using DllUnregisterServerFn = HResult (*)();

}  // namespace quintera::component

#endif  // QUINTERA_AUTOMATION_COMPONENT_H_
