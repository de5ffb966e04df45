// module_probe FOLDER: a late-bound client of whatever component module the
// registration store names for Quintera.database, as a script host is. It
// creates the class by ProgID, creates FOLDER/probe.db and inserts a row
// through the module, which must find its engine by itself. Prints the
// module's path and the row count, or the failure; exits 1 on failure.
#include <cstdio>
#include <string>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/text.h"
#include "quintera/platform/object_creation.h"

namespace q = quintera;
using q::automation::Argument;

namespace {

// Calls method `name` of `object`; false (with the error printed) unless
// the call succeeded.
bool Call(q::component::DispatchObject* object, const char16_t* name,
          std::vector<Argument> args) {
  const char16_t* names[] = {name};
  q::automation::MemberId id = 0;
  if (object->GetIDsOfNames(names, 1, &id) != q::component::kOk) {
    std::printf("%s: unknown member\n", q::Utf16ToUtf8(name).c_str());
    return false;
  }
  q::component::DispatchParams params{args.data(), uint32_t(args.size())};
  q::Variant result;
  q::RaisedError error;
  uint32_t arg_error = 0;
  q::component::HResult hr = object->Invoke(
      id, q::automation::kInvokeMethod, &params, &result, &error, &arg_error);
  if (hr == q::component::kOk) return true;
  std::printf("%s: error %d | %s | %s (0x%08X)\n", q::Utf16ToUtf8(name).c_str(),
              int(error.Number), q::Utf16ToUtf8(error.Source).c_str(),
              q::Utf16ToUtf8(error.Description).c_str(), unsigned(hr));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto found = q::platform::FindRegisteredClass("Quintera.database");
  if (!found) {
    std::printf("Quintera.database is not registered\n");
    return 1;
  }
  std::printf("Quintera.database: %s\n", found->module_path.c_str());
  q::component::DispatchObject* db = nullptr;
  if (q::component::CreateObject("Quintera.database", &db) !=
      q::component::kOk) {
    std::printf("cannot create Quintera.database\n");
    return 1;
  }
  q::Variant folder = q::Variant::String(q::Utf8ToUtf16(argv[1]) + u"/");
  q::Variant name = q::Variant::String(u"probe");
  q::Variant create = q::Variant::String(u"CREATE TABLE t(x)");
  q::Variant insert = q::Variant::String(u"INSERT INTO t VALUES (1)");
  q::Variant lines;
  bool ok = Call(db, u"CreateDataBase",
                 {Argument::ByValue(folder), Argument::ByValue(name)}) &&
            Call(db, u"Execute", {Argument::ByValue(create)}) &&
            Call(db, u"Execute",
                 {Argument::ByValue(insert), Argument::Omitted(),
                  Argument::ByRef(lines)}) &&
            Call(db, u"CloseDataBase", {});
  db->Release();
  if (!ok) return 1;
  std::printf("rows inserted through the module: %d\n", lines.AsLong());
  return 0;
}
