// A late-bound session against the component module, as a script host runs
// one: Quintera.so is loaded from this program's folder, classes come from
// DllGetClassObject, and every member is called by its name.
//
//   late_bound_session [folder-for-the-database]
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/conversions.h"
#include "quintera/common/text.h"
#include "quintera/platform/library_loader.h"

namespace q = quintera;
using q::automation::Argument;
using q::component::DispatchObject;

namespace {

// Strings are quoted so that a text can be told from a value that has none: the string Null prints
// as "Null" in quotes, a real Null without them. Types with no case of their own go through
// ToText.
std::string Text(const q::Variant& v) {
  switch (v.Type()) {
    case q::VarType::kEmpty:
      return "(nothing)";
    case q::VarType::kNull:
      return "Null";
    case q::VarType::kBoolean:
      return v.AsBoolean() ? "True" : "False";
    case q::VarType::kString:
      return "\"" + q::Utf16ToUtf8(v.AsString()) + "\"";
    default:
      return q::Utf16ToUtf8(q::ToText(v));
  }
}

// Calls `name` on `object` with `args` and prints the call and its outcome
// the way a script's log would show them. Returns the result (Empty on an
// error).
q::Variant Call(DispatchObject* object, const char* who, const char* name,
                uint16_t flags, std::vector<Argument> args = {}) {
  // Kept in a local because names holds only a pointer into it, which must stay valid through
  // GetIDsOfNames.
  std::u16string wide = q::Utf8ToUtf16(name);
  const char16_t* names[] = {wide.c_str()};
  q::automation::MemberId id = 0;
  // The log line is built in pieces and ended by whichever branch is taken, so nothing else may
  // print to stdout in between.
  std::printf("%s.%s", who, name);
  if (object->GetIDsOfNames(names, 1, &id) != q::component::kOk) {
    std::printf(" -> unknown name\n");
    return {};
  }
  std::printf(" [id 0x%08X]", unsigned(id));
  // Only points into args, which this function owns by value until Invoke has returned. ByRef
  // arguments refer to the caller's Variants, which is how outputs get back to main.
  q::component::DispatchParams params{args.data(), uint32_t(args.size())};
  q::Variant result;
  q::RaisedError error;
  uint32_t arg_error = 0;
  q::component::HResult hr =
      object->Invoke(id, flags, &params, &result, &error, &arg_error);
  if (hr == q::component::kOk) {
    std::printf(" -> %s\n", Text(result).c_str());
    return result;
  }
  // Only this status is reported with the texts in error; other failures have just their code to
  // show.
  if (hr == q::component::kException) {
    std::printf(" -> error %d, source \"%s\": %s\n", int(error.Number),
                q::Utf16ToUtf8(error.Source).c_str(),
                q::Utf16ToUtf8(error.Description).c_str());
  } else {
    std::printf(" -> status 0x%08X\n", unsigned(hr));
  }
  return {};
}

// Gets the class object, has it make one instance and releases it again. The caller owns the
// returned reference and must Release it; null means the module gave no class object.
DispatchObject* New(q::component::DllGetClassObjectFn get,
                    const q::automation::ClassDesc& c) {
  void* factory = nullptr;
  if (get(&c.clsid, &q::automation::kIidClassFactory, &factory) != 0) {
    return nullptr;
  }
  auto* class_object = static_cast<q::component::ClassObject*>(factory);
  void* instance = nullptr;
  class_object->CreateInstance(nullptr, &q::automation::kIidDispatch,
                               &instance);
  class_object->Release();
  // The precision passes the length along, so prog_id need not end in a null character.
  std::printf("created %.*s (%s)\n", int(c.prog_id.size()), c.prog_id.data(),
              q::automation::GuidText(c.clsid).c_str());
  return static_cast<DispatchObject*>(instance);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string module = q::platform::OwnModuleFolder() + "Quintera.so";
  void* lib = q::platform::LoadLibraryAt(module);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s\n", module.c_str());
    return 1;
  }
  auto& loader = q::platform::DefaultLoader();
  auto get = reinterpret_cast<q::component::DllGetClassObjectFn>(
      loader.Find(lib, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<q::component::DllCanUnloadNowFn>(
      loader.Find(lib, "DllCanUnloadNow"));
  if (!get || !can_unload) return 1;

  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/quintera-session-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    folder = tmpl;
  }
  // The cleanup at the end appends "session.db" directly, so "/tmp/x" has to become "/tmp/x/"
  // first.
  if (folder.back() != '/') folder += '/';

  const uint16_t kMethod = q::automation::kInvokeMethod;
  const uint16_t kGet = q::automation::kInvokePropertyGet;
  DispatchObject* db = New(get, q::automation::kDatabaseClass);
  DispatchObject* rs = New(get, q::automation::kResultsetClass);
  if (!db || !rs) return 1;

  q::Variant path = q::Variant::String(q::Utf8ToUtf16(folder));
  q::Variant name = q::Variant::String(u"session");
  Call(db, "db", "CreateDataBase", kMethod,
       {Argument::ByValue(path), Argument::ByValue(name)});
  Call(db, "db", "DataBasePath", kGet);

  q::Variant sql = q::Variant::String(
      u"CREATE TABLE IF NOT EXISTS fruit"
      u"(name TEXT, price REAL)");
  Call(db, "db", "execute", kMethod, {Argument::ByValue(sql)});

  q::Variant lines;
  sql = q::Variant::String(
      u"INSERT INTO fruit VALUES ('apple', 0.5), "
      u"('pear', 0.75), ('fig', 2)");
  // Omitted keeps the resultset's place, so that lines stays the third argument.
  Call(db, "db", "Execute", kMethod,
       {Argument::ByValue(sql), Argument::Omitted(), Argument::ByRef(lines)});
  std::printf("  llng_LinesAffected = %s\n", Text(lines).c_str());

  void* object = nullptr;
  rs->QueryInterface(&q::component::kIidObject, &object);
  // table and rs stand for the same object: Execute gets it through table, and the rows are then
  // read through rs.
  q::Variant table =
      q::Variant::Object(q::Ref<q::Object>(static_cast<q::Object*>(object)));
  static_cast<q::Object*>(object)->Release();
  sql = q::Variant::String(u"SELECT name, price FROM fruit ORDER BY price");
  Call(
      db, "db", "Execute", kMethod,
      {Argument::ByValue(sql), Argument::ByRef(table), Argument::ByRef(lines)});
  // Both flags together, as a script host passes them when the syntax does not tell a property
  // read from a call.
  Call(rs, "rs", "Count", kGet | kMethod);
  q::Variant column = q::Variant::String(u"NAME");
  q::Variant price = q::Variant::String(u"price");
  // The loop has no move call of its own and relies on hasNext to step to the next row.
  while (true) {
    q::Variant more = Call(rs, "rs", "hasNext", kMethod | kGet);
    // A failed Call returns Empty, so the type is tested before AsBoolean and an error ends the
    // loop.
    if (more.Type() != q::VarType::kBoolean || !more.AsBoolean()) break;
    Call(rs, "  rs", "Value", kMethod, {Argument::ByRef(column)});
    Call(rs, "  rs", "Value", kMethod, {Argument::ByRef(price)});
  }

  Call(db, "db", "addCommand", kMethod,
       {Argument::ByValue(q::Variant::String(u"DELETE FROM fruit"))});
  // This program never creates the table nowhere, so this command is there to make the batch fail
  // after a valid DELETE.
  Call(db, "db", "addCommand", kMethod,
       {Argument::ByValue(
           q::Variant::String(u"INSERT INTO nowhere VALUES (1)"))});
  q::Variant error_line;
  Call(db, "db", "ExecuteAll", kMethod, {Argument::ByRef(error_line)});
  std::printf("  llng_ErrorLine = %s\n", Text(error_line).c_str());
  // Row 9 lies beyond the three rows inserted into a fresh database.
  Call(rs, "rs", "MoveTo", kMethod, {Argument::ByValue(q::Variant::Long(9))});
  Call(db, "db", "CloseDataBase", kMethod);

  // Drops the Variant's reference to the resultset, so that rs->Release below can be the last one
  // and the second DllCanUnloadNow answer shows its effect.
  table = q::Variant();
  db->Release();
  std::printf("database released; DllCanUnloadNow = %s\n",
              can_unload() == 0 ? "S_OK" : "S_FALSE");
  rs->Release();
  std::printf("resultset released; DllCanUnloadNow = %s\n",
              can_unload() == 0 ? "S_OK" : "S_FALSE");
  // Only the temporary folder made above is removed, a folder given by the caller stays. The file
  // goes first because a directory must be empty to be removed.
  if (argc <= 1) {
    std::remove((folder + "session.db").c_str());
    std::remove(folder.c_str());
  }
  return 0;
}
