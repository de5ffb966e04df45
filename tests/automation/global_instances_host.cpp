// A late-bound host that keeps its instances in globals, as script hosts
// and plug-in loaders do: the instances are released by the global's
// destructor when the program ends, after the component module's own
// static objects were destroyed (the module was loaded after the global
// was made, so its objects go first). The program must still end with
// exit code 0.
//
//   global_instances_host MODULE FOLDER (made when missing)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/text.h"
#include "quintera/platform/library_loader.h"

namespace q = quintera;
using q::automation::Argument;
using q::component::DispatchObject;

namespace {

// What the host keeps for the program's whole life. Its destructor runs at
// exit and gives every instance up, each in the state the session left it.
struct Kept {
  DispatchObject* db = nullptr;     // open connection, batch queued
  DispatchObject* rs = nullptr;     // holding a table
  DispatchObject* cmd = nullptr;    // a prepared statement with values
  DispatchObject* spare = nullptr;  // a database never opened
  std::vector<q::Variant> values;   // a text and an object reference

  ~Kept();
};
Kept g_kept;

bool Call(DispatchObject* object, const char16_t* name, uint16_t flags,
          std::vector<Argument> args = {});

// Calls first, as a host's clean-up does (one that raises: it fills this
// thread's error record), then the releases.
Kept::~Kept() {
  const q::Variant wrong = q::Variant::String(u"SELECT * FROM nowhere");
  const bool raised =
      spare && !Call(spare, u"Execute", q::automation::kInvokeMethod,
                     {Argument::ByValue(wrong)});
  values.clear();
  for (DispatchObject* p : {cmd, rs, spare, db}) {
    if (p) p->Release();
  }
  if (!raised) {
    std::fprintf(stderr, "the call at exit did not raise\n");
    std::_Exit(3);
  }
  std::fprintf(stderr, "released at exit\n");
}

bool Call(DispatchObject* object, const char16_t* name, uint16_t flags,
          std::vector<Argument> args) {
  const char16_t* names[] = {name};
  q::automation::MemberId id = 0;
  if (object->GetIDsOfNames(names, 1, &id) != q::component::kOk) return false;
  q::component::DispatchParams params{args.data(), uint32_t(args.size())};
  q::Variant result;
  q::RaisedError error;
  uint32_t arg_error = 0;
  return object->Invoke(id, flags, &params, &result, &error, &arg_error) ==
         q::component::kOk;
}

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
  return static_cast<DispatchObject*>(instance);
}

q::Variant ObjectOf(DispatchObject* instance) {
  void* object = nullptr;
  instance->QueryInterface(&q::component::kIidObject, &object);
  q::Variant v =
      q::Variant::Object(q::Ref<q::Object>(static_cast<q::Object*>(object)));
  static_cast<q::Object*>(object)->Release();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: global_instances_host MODULE FOLDER\n");
    return 2;
  }
  void* lib = q::platform::LoadLibraryAt(argv[1]);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  auto get = reinterpret_cast<q::component::DllGetClassObjectFn>(
      q::platform::DefaultLoader().Find(lib, "DllGetClassObject"));
  if (!get) return 1;

  const uint16_t kMethod = q::automation::kInvokeMethod;
  const uint16_t kPut = q::automation::kInvokePropertyPut;
  g_kept.db = New(get, q::automation::kDatabaseClass);
  g_kept.rs = New(get, q::automation::kResultsetClass);
  g_kept.cmd = New(get, q::automation::kCommandClass);
  g_kept.spare = New(get, q::automation::kDatabaseClass);
  if (!g_kept.db || !g_kept.rs || !g_kept.cmd || !g_kept.spare) return 1;

  std::string folder = argv[2];
  ::mkdir(folder.c_str(), 0700);
  if (folder.empty() || folder.back() != '/') folder += '/';
  const q::Variant path = q::Variant::String(q::Utf8ToUtf16(folder));
  const q::Variant name = q::Variant::String(u"kept");
  bool ok = Call(g_kept.db, u"CreateDataBase", kMethod,
                 {Argument::ByValue(path), Argument::ByValue(name)});
  const q::Variant create =
      q::Variant::String(u"CREATE TABLE IF NOT EXISTS t(a INTEGER, b TEXT)");
  ok = ok && Call(g_kept.db, u"Execute", kMethod, {Argument::ByValue(create)});
  q::Variant table = ObjectOf(g_kept.rs);
  const q::Variant select =
      q::Variant::String(u"SELECT 1 AS a, 'one' AS b UNION SELECT 2, 'two'");
  ok = ok && Call(g_kept.db, u"Execute", kMethod,
                  {Argument::ByValue(select), Argument::ByRef(table)});
  g_kept.values.push_back(std::move(table));
  const q::Variant insert =
      q::Variant::String(u"INSERT INTO t VALUES (:a, :b)");
  ok = ok && Call(g_kept.cmd, u"Prepare", kMethod,
                  {Argument::ByValue(ObjectOf(g_kept.db)),
                   Argument::ByValue(insert)});
  const q::Variant text = q::Variant::String(u"a text kept by the command");
  g_kept.values.push_back(text);
  ok = ok &&
       Call(g_kept.cmd, u"Parameter", kPut,
            {Argument::ByValue(q::Variant::Long(2)), Argument::ByValue(text)});
  ok = ok && Call(g_kept.db, u"addCommand", kMethod,
                  {Argument::ByValue(q::Variant::String(u"DELETE FROM t"))});
  // A failed call leaves this thread's error record made and filled.
  const q::Variant wrong = q::Variant::String(u"SELECT * FROM nowhere");
  ok = ok && !Call(g_kept.db, u"Execute", kMethod, {Argument::ByValue(wrong)});
  if (!ok) {
    std::fprintf(stderr, "the session failed\n");
    return 1;
  }
  std::fprintf(stderr, "session done; instances kept for the exit\n");
  return 0;
}
