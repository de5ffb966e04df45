// A late-bound client of the component module, as a script host would be:
// it loads Quintera.so by its full path, reaches classes only through the
// four entry points and calls members only by name.
#ifndef QUINTERA_TESTS_AUTOMATION_COMPONENT_CLIENT_H_
#define QUINTERA_TESTS_AUTOMATION_COMPONENT_CLIENT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/conversions.h"
#include "quintera/common/text.h"
#include "quintera/platform/library_loader.h"
#include "support/temp_dir.h"
#ifdef QUINTERA_TESTS_ON_CLUSTER
#include "cluster/suite_cluster.h"
#endif

namespace quintera::testing {

using component::HResult;

// The module's entry points, bound once per process.
struct Module {
  component::DllGetClassObjectFn get_class_object = nullptr;
  component::DllCanUnloadNowFn can_unload_now = nullptr;
  component::DllRegisterServerFn register_server = nullptr;
  component::DllUnregisterServerFn unregister_server = nullptr;

  // The module loaded from QUINTERA_MODULE_PATH, bound once per process.
  static const Module& Get() {
    static const Module module = At(QUINTERA_MODULE_PATH);
    return module;
  }

  // The module loaded from `path` (a file already loaded is the same
  // module again); nothing bound when it cannot be loaded.
  static Module At(const std::string& path) {
    Module m;
    void* lib = platform::LoadLibraryAt(path);
    if (!lib) return m;
    auto& loader = platform::DefaultLoader();
    m.get_class_object = reinterpret_cast<component::DllGetClassObjectFn>(
        loader.Find(lib, "DllGetClassObject"));
    m.can_unload_now = reinterpret_cast<component::DllCanUnloadNowFn>(
        loader.Find(lib, "DllCanUnloadNow"));
    m.register_server = reinterpret_cast<component::DllRegisterServerFn>(
        loader.Find(lib, "DllRegisterServer"));
    m.unregister_server = reinterpret_cast<component::DllUnregisterServerFn>(
        loader.Find(lib, "DllUnregisterServer"));
    return m;
  }
  bool loaded() const {
    return get_class_object && can_unload_now && register_server &&
           unregister_server;
  }
};

// The three kinds of call, as Invoke's flags.
inline constexpr uint16_t kMethod = automation::kInvokeMethod;
inline constexpr uint16_t kGet = automation::kInvokePropertyGet;
inline constexpr uint16_t kPut = automation::kInvokePropertyPut;

// A String and a Long value, as a script writes them literally.
inline Variant S(StringView text) { return Variant::String(text); }
inline Variant L(Long n) { return Variant::Long(n); }

// One argument of a call: a value, the caller's own Variant by reference,
// or left out.
struct Arg {
  automation::Argument::Mode mode;
  Variant value;
  Variant* ref = nullptr;
  bool no_value = false;  // passed with a null value pointer
};
inline Arg ByVal(Variant v) {
  return {automation::Argument::Mode::kByValue, std::move(v)};
}
inline Arg ByRef(Variant& v) {
  return {automation::Argument::Mode::kByRef, {}, &v};
}
inline Arg Omit() { return {automation::Argument::Mode::kOmitted, {}}; }
// A by-value or by-reference argument whose value pointer is null.
inline Arg NoValue(automation::Argument::Mode mode) {
  return {mode, {}, nullptr, true};
}

inline std::string Hex(HResult hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", unsigned(hr));
  return buffer;
}

// A one-line rendering of a value: its kind and its text.
inline std::string Show(const Variant& v) {
  switch (v.Type()) {
    case VarType::kEmpty:
      return "Empty";
    case VarType::kNull:
      return "Null";
    case VarType::kBoolean:
      return v.AsBoolean() ? "True" : "False";
    case VarType::kInteger:
      return "Integer " + std::to_string(v.AsInteger());
    case VarType::kLong:
      return "Long " + std::to_string(v.AsLong());
    case VarType::kLongLong:
      return "LongLong " + std::to_string(v.AsLongLong());
    case VarType::kULongLong:
      return "ULongLong " + std::to_string(v.AsULongLong());
    case VarType::kDecimal:
      return "Decimal " + Utf16ToUtf8(ToText(v));
    case VarType::kString:
      return "\"" + Utf16ToUtf8(v.AsString()) + "\"";
    case VarType::kObject:
      return v.AsObject() ? "Object" : "Nothing";
    case VarType::kArray:
      return "Array";
    default:
      return Utf16ToUtf8(ToText(v));
  }
}

// A held instance, driven by names only.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(component::DispatchObject* p) : p_(p) {}
  Dispatch(Dispatch&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Dispatch& operator=(Dispatch&& o) noexcept {
    Reset();
    p_ = std::exchange(o.p_, nullptr);
    return *this;
  }
  ~Dispatch() { Reset(); }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  component::DispatchObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The instance as a Variant argument (an object reference).
  Variant AsVariant() const {
    void* object = nullptr;
    EXPECT_EQ(p_->QueryInterface(&component::kIidObject, &object),
              component::kOk);
    Variant v = Variant::Object(Ref<Object>(static_cast<Object*>(object)));
    static_cast<Object*>(object)->Release();  // the Variant holds its own
    return v;
  }

  // Calls `name` with `flags`, positional `args` and `named` arguments
  // (parameter name, argument), resolving every name through
  // GetIDsOfNames. Returns "ok <result>", "raised number | source |
  // description | help file | help context", or the failure status in hex
  // (with the argument position where the module names one).
  std::string Call(std::u16string name, uint16_t flags,
                   std::vector<Arg> args = {},
                   std::vector<std::pair<std::u16string, Arg>> named = {}) {
    std::vector<const char16_t*> names{name.c_str()};
    for (auto& [n, a] : named) names.push_back(n.c_str());
    std::vector<automation::MemberId> ids(names.size());
    HResult hr =
        p_->GetIDsOfNames(names.data(), uint32_t(names.size()), ids.data());
    if (hr != component::kOk) return "names " + Hex(hr);
    return CallId(
        ids[0], flags, std::move(args), std::move(named),
        std::vector<automation::MemberId>(ids.begin() + 1, ids.end()));
  }

  // As Call, by member ID; named arguments take `positions`.
  std::string CallId(automation::MemberId id, uint16_t flags,
                     std::vector<Arg> args,
                     std::vector<std::pair<std::u16string, Arg>> named = {},
                     std::vector<automation::MemberId> positions = {}) {
    std::vector<automation::Argument> positional;
    for (Arg& a : args) positional.push_back(Bind(a));
    std::vector<automation::NamedArgument> by_name;
    for (size_t i = 0; i < named.size(); ++i) {
      by_name.push_back({int(positions[i]), Bind(named[i].second)});
    }
    component::DispatchParams params{positional.data(),
                                     uint32_t(positional.size()),
                                     by_name.data(), uint32_t(by_name.size())};
    result = Variant();
    error = RaisedError();
    uint32_t arg_error = 99;
    HResult hr = p_->Invoke(id, flags, &params, &result, &error, &arg_error);
    if (hr == component::kOk) return "ok " + Show(result);
    if (hr == component::kException) {
      return "raised " + std::to_string(error.Number) + " | " +
             Utf16ToUtf8(error.Source) + " | " +
             Utf16ToUtf8(error.Description) + " | " +
             Utf16ToUtf8(error.HelpFile) + " | " +
             std::to_string(error.HelpContext);
    }
    std::string out = Hex(hr);
    if (arg_error != 99) out += " at " + std::to_string(arg_error);
    return out;
  }

  // Shorthands for the three kinds of call.
  std::string Method(std::u16string name, std::vector<Arg> args = {}) {
    return Call(std::move(name), automation::kInvokeMethod, std::move(args));
  }
  std::string Get(std::u16string name) {
    return Call(std::move(name), automation::kInvokePropertyGet);
  }
  std::string Put(std::u16string name, Variant value) {
    return Call(std::move(name), automation::kInvokePropertyPut,
                {ByVal(std::move(value))});
  }

  Variant result;
  // The error record the last call wrote (Number 0 when none).
  RaisedError error;

 private:
  static automation::Argument Bind(Arg& a) {
    if (a.no_value) return {a.mode, nullptr, nullptr};
    switch (a.mode) {
      case automation::Argument::Mode::kByValue:
        return automation::Argument::ByValue(a.value);
      case automation::Argument::Mode::kByRef:
        return automation::Argument::ByRef(*a.ref);
      case automation::Argument::Mode::kOmitted:
        break;
    }
    return automation::Argument::Omitted();
  }

  component::DispatchObject* p_ = nullptr;
};

// The class object of `clsid`, through DllGetClassObject of `module`.
inline component::ClassObject* ClassObjectOf(
    const automation::Guid& clsid, const Module& module = Module::Get()) {
  void* out = nullptr;
  HResult hr =
      module.get_class_object(&clsid, &automation::kIidClassFactory, &out);
  EXPECT_EQ(hr, component::kOk);
  return static_cast<component::ClassObject*>(out);
}

// A fresh instance of `clsid`, through its class object.
inline Dispatch Create(const automation::Guid& clsid,
                       const Module& module = Module::Get()) {
  component::ClassObject* factory = ClassObjectOf(clsid, module);
  if (!factory) return {};
  void* out = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, &automation::kIidDispatch, &out),
            component::kOk);
  factory->Release();
  return Dispatch(static_cast<component::DispatchObject*>(out));
}

// A test as a late-bound client: a folder of its own, and a fresh database
// instance of the module (fixtures add the other instances they use).
class ComponentClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Module::Get().loaded()) << QUINTERA_MODULE_PATH;
    db_ = Create(automation::kDatabaseClass.clsid);
    ASSERT_TRUE(db_);
  }

  // db_.CreateDataBase on a fresh file NAME.db in the test's folder (on a
  // cluster: a descriptor there of a fresh database, which it opens).
  std::string CreateIn(StringView name) {
#ifdef QUINTERA_TESTS_ON_CLUSTER
    WriteClusterDescriptor(dir_.path() / (Utf16ToUtf8(name) + ".db"));
#endif
    return db_.Method(u"CreateDataBase",
                      {ByVal(S(dir_.Folder())), ByVal(S(name))});
  }
  // db_.Execute of `sql`, rows discarded.
  std::string Exec(StringView sql) {
    return db_.Method(u"Execute", {ByVal(S(sql))});
  }

  TempDir dir_;
  Dispatch db_;
};

// The same with a fresh resultset instance beside the database.
class ComponentQueryTest : public ComponentClientTest {
 protected:
  void SetUp() override {
    ComponentClientTest::SetUp();
    if (HasFatalFailure()) return;
    rs_ = Create(automation::kResultsetClass.clsid);
    ASSERT_TRUE(rs_);
  }

  Dispatch rs_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_AUTOMATION_COMPONENT_CLIENT_H_
