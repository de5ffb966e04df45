// Fuzzes the late-bound surface as a script host reaches it: instances of
// both classes from the component module's entry points, then Invoke with
// random member IDs (known, near known, arbitrary), invoke kinds, argument
// counts and kinds, named arguments (known positions, the property-write
// position, arbitrary ones) and by-reference arguments, the instances
// themselves among the values. Checked on every call: the status is one an
// Invoke may return, a raised error carries a number, and once everything
// is released no object of the module is left alive.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quintera/automation/component.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/object.h"
#include "quintera/common/variant_array.h"

using quintera::automation::Guid;
using quintera::component::HResult;

extern "C" HResult DllGetClassObject(const Guid* clsid, const Guid* iid,
                                     void** out);
extern "C" HResult DllCanUnloadNow();

namespace quintera {
namespace {

namespace c = component;
using automation::Argument;
using automation::MemberId;
using automation::NamedArgument;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "dispatcher fuzzer: %s\n", what.c_str());
  std::abort();
}

c::DispatchObject* NewInstance(const Guid& clsid) {
  void* factory = nullptr;
  if (DllGetClassObject(&clsid, &automation::kIidClassFactory, &factory) !=
      c::kOk) {
    Fail("no class object");
  }
  void* out = nullptr;
  auto* f = static_cast<c::ClassObject*>(factory);
  HResult hr = f->CreateInstance(nullptr, &automation::kIidDispatch, &out);
  f->Release();
  if (hr != c::kOk) Fail("no instance");
  return static_cast<c::DispatchObject*>(out);
}

// The instance as an object reference in a Variant.
Variant AsVariant(c::DispatchObject* d) {
  void* object = nullptr;
  if (d->QueryInterface(&c::kIidObject, &object) != c::kOk) Fail("no Object");
  Variant v = Variant::Object(Ref<Object>(static_cast<Object*>(object)));
  static_cast<Object*>(object)->Release();
  return v;
}

// SQL and path texts from pieces: statements that succeed, fail, return
// rows of every cell kind, bracket transactions, or are blank. No piece
// names a folder, so database files stay in the sandbox.
String PickText(FuzzedDataProvider& in) {
  static const char16_t* const kPieces[] = {
      u"CREATE TABLE t(a, b)",
      u"INSERT INTO t VALUES (1, 'x')",
      u"INSERT INTO t VALUES (NULL, x'00ff')",
      u"INSERT INTO t VALUES (9007199254740993, 1.5)",
      u"SELECT * FROM t",
      u"SELECT a AS A, b AS a FROM t",
      u"SELECT 1, 'é', NULL, 2.5, x'01', 3000000000",
      u"SELECT",
      u"DELETE FROM t",
      u"BEGIN TRANSACTION",
      u"COMMIT TRANSACTION",
      u"ROLLBACK TRANSACTION",
      u"DROP TABLE t",
      u"INSERT INTO t VALUES (?, :b)",
      u"SELECT a, ?2 FROM t WHERE b = @x",
      u"UPDATE t SET a = $a",
      u"?",
      u"; ",
      u" ",
      u"",
      u"a",
      u"b",
      u".db",
      u"\u00e9",
      u"1",
  };
  String s;
  size_t n = in.ConsumeIntegralInRange<size_t>(0, 2);
  for (size_t i = 0; i < n; ++i) {
    s += kPieces[in.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return s;
}

// A database, two resultsets, two commands and a second database, so
// commands meet databases that close, reopen and go away under them.
constexpr size_t kInstances = 6;
struct Instances {
  c::DispatchObject* all[kInstances] = {};  // db, rs, rs, cmd, cmd, db
};

const automation::InterfaceDesc& InterfaceAt(size_t target) {
  switch (target) {
    case 0:
    case 5:
      return automation::kDatabaseInterface;
    case 3:
    case 4:
      return automation::kCommandInterface;
    default:
      return automation::kResultsetInterface;
  }
}

// A value of any scalar kind, an array, or an object reference (one of the
// instances twice as often as no object).
Variant PickValue(FuzzedDataProvider& in, const Instances& objects) {
  const int kind = in.ConsumeIntegralInRange<int>(0, fuzz::kScalarKinds + 4);
  if (kind < fuzz::kScalarKinds) return fuzz::ScalarOfKind(kind, in, PickText);
  switch (kind - fuzz::kScalarKinds) {
    case 0: {
      // A small table, or an array that is not one.
      Long rows = in.ConsumeIntegralInRange<Long>(0, 3);
      Long columns = in.ConsumeIntegralInRange<Long>(0, 2);
      if (in.ConsumeBool()) {
        return Variant::Array(
            VariantArray({Bound{0, rows - 1}}, VarType::kString));
      }
      VariantArray table = VariantArray::Table(rows, columns);
      for (Variant& v : table.Cells()) v = Variant::String(PickText(in));
      return Variant::Array(std::move(table));
    }
    case 1:
      return Variant::Object(Ref<Object>());
    case 2: {
      // A small table of numbers and texts for ExecuteRows, lower bounds
      // not always 0.
      Long lower = in.ConsumeIntegralInRange<Long>(-1, 1);
      Long rows = in.ConsumeIntegralInRange<Long>(0, 3);
      Long columns = in.ConsumeIntegralInRange<Long>(0, 3);
      VariantArray table(
          {Bound{lower, lower + rows - 1}, Bound{lower, lower + columns - 1}});
      for (Variant& v : table.Cells()) {
        v = in.ConsumeBool()
                ? Variant::Long(in.ConsumeIntegralInRange<Long>(0, 3))
                : Variant::String(PickText(in));
      }
      return Variant::Array(std::move(table));
    }
    default: {
      c::DispatchObject* d =
          objects.all[in.ConsumeIntegralInRange<size_t>(0, kInstances - 1)];
      return d != nullptr ? AsVariant(d) : Variant::Object(Ref<Object>());
    }
  }
}

MemberId PickMember(FuzzedDataProvider& in, size_t target) {
  const automation::InterfaceDesc& iface = InterfaceAt(target);
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return in.ConsumeIntegral<int32_t>();
    case 1: {
      static const MemberId kSpecial[] = {0,          -1,         -3,        -4,
                                          0x60030000, 0x6003000C, 0x68030004};
      return kSpecial[in.ConsumeIntegralInRange<size_t>(
          0, std::size(kSpecial) - 1)];
    }
    case 2: {
      // A known ID of the other class (most of them mean something else).
      const automation::InterfaceDesc& other =
          InterfaceAt(in.ConsumeIntegralInRange<size_t>(0, kInstances - 1));
      return other
          .members[in.ConsumeIntegralInRange<size_t>(0,
                                                     other.members.size() - 1)]
          .id;
    }
    default:
      return iface
          .members[in.ConsumeIntegralInRange<size_t>(0,
                                                     iface.members.size() - 1)]
          .id;
  }
}

uint16_t PickFlags(FuzzedDataProvider& in) {
  static const uint16_t kFlags[] = {1, 2, 3, 4, 8, 12, 1, 2, 4, 0, 5, 7, 16};
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    return in.ConsumeIntegral<uint16_t>();
  }
  return kFlags[in.ConsumeIntegralInRange<size_t>(0, std::size(kFlags) - 1)];
}

bool KnownStatus(HResult hr) {
  switch (hr) {
    case c::kOk:
    case c::kException:
    case c::kMemberNotFound:
    case c::kParamNotFound:
    case c::kTypeMismatch:
    case c::kUnknownName:
    case c::kBadParamCount:
    case c::kParamNotOptional:
    case c::kOutOfMemory:
    case c::kPointer:
      return true;
    default:
      return false;
  }
}

void OneInput(FuzzedDataProvider& in) {
  Instances objects;
  objects.all[0] = NewInstance(automation::kDatabaseClass.clsid);
  objects.all[1] = NewInstance(automation::kResultsetClass.clsid);
  objects.all[2] = NewInstance(automation::kResultsetClass.clsid);
  objects.all[3] = NewInstance(automation::kCommandClass.clsid);
  objects.all[4] = NewInstance(automation::kCommandClass.clsid);
  objects.all[5] = NewInstance(automation::kDatabaseClass.clsid);
  // The second database starts open, with the second command prepared on
  // it, so inputs reach a command whose database closes, reopens or goes
  // away under it without first finding the calls that set that up.
  {
    Variant folder = Variant::String(u"./");
    Variant name = Variant::String(u"second");
    Argument open_args[] = {Argument::ByValue(folder), Argument::ByValue(name)};
    c::DispatchParams open_params{open_args, 2, nullptr, 0};
    objects.all[5]->Invoke(automation::database_ids::kCreateDataBase,
                           automation::kInvokeMethod, &open_params, nullptr,
                           nullptr, nullptr);
    Variant db = AsVariant(objects.all[5]);
    Variant sql = Variant::String(u"SELECT ?, :b");
    Argument prepare_args[] = {Argument::ByValue(db), Argument::ByValue(sql)};
    c::DispatchParams prepare_params{prepare_args, 2, nullptr, 0};
    objects.all[4]->Invoke(automation::command_ids::kPrepare,
                           automation::kInvokeMethod, &prepare_params, nullptr,
                           nullptr, nullptr);
  }
  // The caller's variables that by-reference arguments point at.
  Variant variables[4];

  int calls = 0;
  while (in.remaining_bytes() > 0 && calls++ < 64) {
    size_t target = in.ConsumeIntegralInRange<size_t>(0, kInstances - 1);
    c::DispatchObject* object = objects.all[target];
    if (object == nullptr) continue;
    if (in.ConsumeIntegralInRange<int>(0, 31) == 0) {
      // The script lets go of an instance: a command keeps its database.
      objects.all[target]->Release();
      objects.all[target] = nullptr;
      continue;
    }
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      // Names: a member and parameters, in any letter case or unknown.
      std::u16string member = PickText(in);
      std::u16string parameter =
          in.ConsumeBool() ? u"LSTR_COMMAND" : u"llng_errorline";
      const char16_t* names[] = {member.c_str(), parameter.c_str()};
      MemberId ids[2] = {0, 0};
      HResult hr = object->GetIDsOfNames(
          names, in.ConsumeIntegralInRange<uint32_t>(0, 2), ids);
      if (hr != c::kOk && hr != c::kUnknownName) Fail("GetIDsOfNames status");
      continue;
    }
    MemberId id = PickMember(in, target);
    uint16_t flags = PickFlags(in);

    // Values first, then the arguments that point at them, so no vector
    // grows under an argument's pointer.
    size_t positional = in.ConsumeIntegralInRange<size_t>(0, 4);
    size_t named = in.ConsumeIntegralInRange<size_t>(0, 2);
    std::vector<Variant> values(positional + named);
    std::vector<int> modes(positional + named);
    for (size_t i = 0; i < values.size(); ++i) {
      modes[i] = in.ConsumeIntegralInRange<int>(0, 3);
      values[i] = PickValue(in, objects);
      if (modes[i] == 2) {
        variables[i % 4] = values[i];
      }
    }
    auto argument = [&](size_t i) {
      switch (modes[i]) {
        case 0:
          return Argument::Omitted();
        case 2:
          return Argument::ByRef(variables[i % 4]);
        default:
          return Argument::ByValue(values[i]);
      }
    };
    std::vector<Argument> args;
    for (size_t i = 0; i < positional; ++i) args.push_back(argument(i));
    std::vector<NamedArgument> by_name;
    for (size_t i = 0; i < named; ++i) {
      static const int kPositions[] = {0, 1, 2, 3, -3, -1};
      int position = in.ConsumeBool()
                         ? kPositions[in.ConsumeIntegralInRange<size_t>(
                               0, std::size(kPositions) - 1)]
                         : in.ConsumeIntegral<int>();
      by_name.push_back({position, argument(positional + i)});
    }
    c::DispatchParams params{args.data(), uint32_t(args.size()), by_name.data(),
                             uint32_t(by_name.size())};
    Variant result;
    RaisedError error;
    uint32_t arg_error = 0;
    bool want_result = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    bool want_error = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    HResult hr =
        object->Invoke(id, flags, &params, want_result ? &result : nullptr,
                       want_error ? &error : nullptr, &arg_error);
    if (!KnownStatus(hr)) Fail("Invoke status " + std::to_string(hr));
    if (hr == c::kException && want_error && error.Number == 0) {
      Fail("raised error without a number");
    }
  }

  for (Variant& v : variables) v.Clear();
  for (c::DispatchObject* o : objects.all) {
    if (o != nullptr) o->Release();
  }
  if (DllCanUnloadNow() != c::kOk) Fail("objects left alive");
}

}  // namespace
}  // namespace quintera

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintera::fuzz::StartEngineHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quintera::fuzz::StartInput();
  FuzzedDataProvider in(data, size);
  quintera::OneInput(in);
  return 0;
}
