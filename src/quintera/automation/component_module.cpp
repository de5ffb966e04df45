// The component module Quintera.so: the four entry points, the three class
// objects and the instances they create (component.h describes the binary
// interface). Only the four entry points are exported.

#include <array>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "quintera/automation/component.h"
#include "quintera/automation/dispatcher.h"
#include "quintera/automation/registration.h"
#include "quintera/automation/short_road.h"
#include "quintera/automation/type_description.h"
#include "quintera/command/command.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/recursive_lock.h"
#include "quintera/platform/registration_store.h"
#include "quintera/resultset/resultset.h"

namespace quintera::component {

namespace {

using automation::ClassDesc;
using automation::InterfaceDesc;

// References held on class objects plus LockServer locks; with the live
// objects they keep the module loaded.
std::atomic<int64_t> g_module_refs{0};

// The lock under which an instance's calls run: recursive (a call may
// reach the same instance again), one atomic operation on entry and one on
// leaving when no other thread holds it.
using CallLock = platform::RecursiveLock;

// An instance: the core object itself, reachable through DispatchObject.
// Being the core object, it travels in a Variant as such, so a resultset
// instance passed to Execute is recognised as our own and takes its table
// by move.
//
// Calls on one instance run one at a time: no apartment marshals calls into
// the creating thread here, so a call that arrives while another thread is
// inside the object waits for it to finish, as a call into an apartment
// does. The lock is recursive so that a call re-entering the object on the
// same thread (a client's result object calling back from its ArrayValues)
// proceeds. A database or a command takes its connection's lock (shared
// by the database and its commands) under its own and loads a resultset
// under both; a resultset calls nothing. So locks are always taken command
// or database first, then the connection, resultset last, and never form a
// cycle.
template <class Core>
class Guarded : public Core {
 protected:
  CallLock lock_;
};

// A database's Execute loads its table into a resultset instance through
// these, not through Invoke: they take the instance's lock too.
template <>
class Guarded<resultset> : public resultset {
 public:
  void ArrayValues(const Variant& value) override {
    std::lock_guard<CallLock> entered(lock_);
    resultset::ArrayValues(value);
  }
  void TakeTable(std::unique_ptr<VariantTable> table) override {
    std::lock_guard<CallLock> entered(lock_);
    resultset::TakeTable(std::move(table));
  }
  void TakeCells(std::unique_ptr<CellTable> cells) override {
    std::lock_guard<CallLock> entered(lock_);
    resultset::TakeCells(std::move(cells));
  }

 protected:
  CallLock lock_;
};

template <class Core>
class Instance final : public Guarded<Core>, public DispatchObject {
 public:
  explicit Instance(const InterfaceDesc& iface) : iface_(iface) {}

  HResult QueryInterface(const Guid* iid, void** out) noexcept override {
    if (!out) return kPointer;
    *out = nullptr;
    if (!iid) return kPointer;
    if (*iid == automation::kIidUnknown || *iid == automation::kIidDispatch ||
        *iid == iface_.iid) {
      *out = static_cast<DispatchObject*>(this);
    } else if (*iid == kIidObject) {
      *out = static_cast<Object*>(this);
    } else {
      return kNoInterface;
    }
    Object::AddRef();
    return kOk;
  }
  uint32_t AddRef() noexcept override {
    Object::AddRef();
    return 1;
  }
  uint32_t Release() noexcept override {
    Object::Release();
    return 0;
  }

  HResult GetIDsOfNames(const char16_t* const* names, uint32_t count,
                        MemberId* ids) noexcept override {
    if (count == 1 && names && ids) {  // a member name alone: the usual
      const MemberId id = automation::MemberIdOf(iface_, names[0]);
      ids[0] = id;
      return id == automation::kUnknownMemberId ? kUnknownName : kOk;
    }
    if (count == 0) return kOk;
    if (!names || !ids) return kPointer;
    return StatusOf(automation::GetIDsOfNames(
        iface_, std::span<const char16_t* const>(names, count),
        std::span<MemberId>(ids, count)));
  }

  HResult Invoke(MemberId id, uint16_t flags, const DispatchParams* params,
                 Variant* result, RaisedError* error,
                 uint32_t* arg_error) noexcept override {
    // The usual call (Value, hasNext, ...) goes straight to the member.
    return automation::CallMember(
        static_cast<Core&>(*this), this->lock_, id, flags, params, result, kOk,
        [&] { return Raised(error); },
        [&] { return InvokeAny(id, flags, params, result, error, arg_error); });
  }

 private:
  // Invoke through the dispatcher's full road (arrangement, coercion,
  // write-back).
  [[gnu::noinline]] HResult InvokeAny(MemberId id, uint16_t flags,
                                      const DispatchParams* params,
                                      Variant* result, RaisedError* error,
                                      uint32_t* arg_error) noexcept {
    automation::CallArguments args;
    if (params) {
      if ((params->positional_count && !params->positional) ||
          (params->named_count && !params->named)) {
        return kPointer;
      }
      args.positional = {params->positional, params->positional_count};
      args.named = {params->named, params->named_count};
    }
    std::lock_guard<CallLock> entered(this->lock_);
    try {
      automation::DispatchOutcome outcome = automation::Invoke(
          static_cast<Core&>(*this), id, flags, args, result);
      if (outcome.ok()) return kOk;
      return Answer(outcome, error, arg_error);
    } catch (const std::bad_alloc&) {
      // Memory ran out even for the failure's record.
      return kOutOfMemory;
    }
  }

  // The answer to a member that raised on the short road, called in the
  // handler: kException with the error, all five fields, in *error.
  [[gnu::noinline]] static HResult Raised(RaisedError* error) noexcept {
    try {
      RaisedError caught = Erros::CaughtError();
      if (error) *error = std::move(caught);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kException;
  }

  // The status of the failed `outcome`, its error and argument position
  // written where the caller asked for them.
  [[gnu::noinline]] static HResult Answer(
      const automation::DispatchOutcome& outcome, RaisedError* error,
      uint32_t* arg_error) noexcept {
    try {
      if (error) *error = automation::ToRaisedError(outcome);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    if (arg_error && outcome.arg_error >= 0) {
      *arg_error = uint32_t(outcome.arg_error);
    }
    return StatusOf(outcome.status);
  }

  const InterfaceDesc& iface_;
};

class ClassFactory final : public ClassObject {
 public:
  using Create = Object* (*)(const InterfaceDesc& iface);
  ClassFactory(const ClassDesc& desc, Create create)
      : desc_(desc), create_(create) {}

  const ClassDesc& desc() const { return desc_; }

  HResult QueryInterface(const Guid* iid, void** out) noexcept override {
    if (!out) return kPointer;
    *out = nullptr;
    if (!iid) return kPointer;
    if (*iid != automation::kIidUnknown &&
        *iid != automation::kIidClassFactory) {
      return kNoInterface;
    }
    *out = static_cast<ClassObject*>(this);
    AddRef();
    return kOk;
  }
  uint32_t AddRef() noexcept override {
    return uint32_t(g_module_refs.fetch_add(1) + 1);
  }
  uint32_t Release() noexcept override {
    return uint32_t(g_module_refs.fetch_sub(1) - 1);
  }

  HResult CreateInstance(Unknown* outer, const Guid* iid,
                         void** out) noexcept override {
    if (!out) return kPointer;
    *out = nullptr;
    if (!iid) return kPointer;
    if (outer) return kNoAggregation;
    try {
      // The Ref ends the instance when the interface is refused.
      Ref<Object> instance(create_(*desc_.default_interface));
      Object* object = instance.get();
      auto* dispatch = dynamic_cast<DispatchObject*>(object);
      return dispatch->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kFail;
    }
  }
  HResult LockServer(int32_t lock) noexcept override {
    if (lock) {
      g_module_refs.fetch_add(1);
    } else {
      g_module_refs.fetch_sub(1);
    }
    return kOk;
  }

 private:
  const ClassDesc& desc_;
  Create create_;
};

template <class Core>
Object* New(const InterfaceDesc& iface) {
  return new Instance<Core>(iface);
}
// The class objects, one per class of the description in its order; a new
// class is one more line here (the assertion below holds the two together).
ClassFactory g_factories[] = {
    {automation::kResultsetClass, &New<resultset>},
    {automation::kDatabaseClass, &New<database>},
    {automation::kCommandClass, &New<command>},
};
static_assert(std::size(g_factories) == automation::kLibrary.classes.size(),
              "a class of the description has no class object");

// The class object of `clsid`, or null.
ClassFactory* FactoryOf(const Guid& clsid) {
  for (size_t i = 0; i < std::size(g_factories); ++i) {
    if (g_factories[i].desc().clsid == clsid) return &g_factories[i];
  }
  return nullptr;
}

}  // namespace

}  // namespace quintera::component

using quintera::component::Guid;
using quintera::component::HResult;

#define QUINTERA_EXPORT extern "C" __attribute__((visibility("default")))

// Writes the class object for `clsid` (interface `iid`) into *out.
// CLASS_E_CLASSNOTAVAILABLE for a class this module does not serve.
QUINTERA_EXPORT HResult DllGetClassObject(const Guid* clsid, const Guid* iid,
                                          void** out) {
  namespace c = quintera::component;
  if (!out) return c::kPointer;
  *out = nullptr;
  if (!clsid || !iid) return c::kPointer;
  c::ClassFactory* factory = c::FactoryOf(*clsid);
  return factory ? factory->QueryInterface(iid, out) : c::kClassNotAvailable;
}

// S_OK when no object of the module is alive and no class object is held
// or locked; S_FALSE otherwise.
QUINTERA_EXPORT HResult DllCanUnloadNow() {
  namespace c = quintera::component;
  return quintera::Object::LiveCount() == 0 && c::g_module_refs.load() == 0
             ? c::kOk
             : c::kFalse;
}

// Records the library, every class, their ProgIDs and interfaces, with
// this module's full path and the apartment threading model.
QUINTERA_EXPORT HResult DllRegisterServer() {
  namespace c = quintera::component;
  try {
    std::string module = quintera::platform::ModuleFileOf(
        reinterpret_cast<const void*>(&DllRegisterServer));
    if (module.empty()) return c::kRegisterClassFailed;
    namespace a = quintera::automation;
    return quintera::platform::WriteRegistryValues(
               a::RegistrationEntriesFor(a::RegistrationTarget::kPosix, module)
                   .All())
               ? c::kOk
               : c::kRegisterClassFailed;
  } catch (const std::bad_alloc&) {
    return c::kOutOfMemory;
  }
}

// Removes what DllRegisterServer recorded.
QUINTERA_EXPORT HResult DllUnregisterServer() {
  namespace c = quintera::component;
  try {
    namespace a = quintera::automation;
    return quintera::platform::RemoveRegistryKeys(
               a::RegistrationEntriesFor(a::RegistrationTarget::kPosix, "")
                   .module_keys)
               ? c::kOk
               : c::kRegisterClassFailed;
  } catch (const std::bad_alloc&) {
    return c::kOutOfMemory;
  }
}
