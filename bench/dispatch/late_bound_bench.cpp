// W1 (every row of a 4-column SELECT *, every cell read by name) through
// the C++ API and late-bound through the component module Quintera.so, on
// one file in one run:
//
//   cpp         database::Execute into a resultset, then hasNext and
//               Value(name) for each cell;
//   late-once   the same calls through DispatchObject::Invoke, the member
//               IDs looked up once before the walk;
//   late-names  the same, with GetIDsOfNames before every Invoke (what a
//               script engine does).
//
// Every repetition runs each variant once, in an order that rotates from
// one repetition to the next, each in a fresh process (this program
// re-executed with --child), timed inside that process around the walk
// alone. With --callgrind each variant also runs once under
// `valgrind --tool=callgrind --toggle-collect=*Walk*`, whose "Collected"
// count is the instructions of the walk (query, table and every call); the
// table shows them per row and as ratios to cpp, with the goals beside.
//
// Usage: late_bound_bench [--rows N] [--reps N] [--callgrind]
//                         [--callgrind-rows N] [--dir FOLDER]
//                         [--module PATH]
//        late_bound_bench --child VARIANT FILE MODULE
// --child prints "<ms> <checksum>".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/object.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/database/database.h"
#include "quintera/platform/library_loader.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

using automation::Argument;
using automation::MemberId;
using component::DispatchObject;
using component::DispatchParams;

constexpr int kColumns = 4;
const char16_t* const kNames[kColumns] = {u"id", u"name", u"price", u"qty"};
const char* const kVariants[] = {"cpp", "late-once", "late-names"};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "late_bound_bench: %s\n", what);
  std::exit(2);
}

// Folds a cell into the checksum whatever its kind, so every variant
// agrees without knowing the column types.
void Fold(const Variant& v, int64_t& sum) {
  switch (v.Type()) {
    case VarType::kLong:
      sum += v.AsLong();
      break;
    case VarType::kInteger:
      sum += v.AsInteger();
      break;
    case VarType::kDouble:
      sum += int64_t(v.AsDouble() * 100);
      break;
    case VarType::kCurrency:
      sum += v.AsCurrency();
      break;
    case VarType::kString:
      sum += int64_t(v.AsString().size());
      break;
    default:
      sum += 1;
  }
}

String Query() { return u"SELECT * FROM t"; }

void MakeFile(const std::string& path, int64_t rows) {
  std::filesystem::remove(path);
  database db;
  db.OpenDataBase(Utf8ToUtf16(path));
  db.Execute(
      u"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
      u"qty INTEGER)");
  db.Execute(Utf8ToUtf16(
      "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c "
      "WHERE k < " +
      std::to_string(rows) +
      ") INSERT INTO t SELECT k, printf('name-%07d', k), k * 0.37 + 0.01, "
      "k % 1000 FROM c"));
}

// ---- the C++ API -----------------------------------------------------------

[[gnu::noinline]] int64_t WalkCpp(const std::string& path) {
  database db;
  db.OpenDataBase(Utf8ToUtf16(path));
  resultset rs;
  db.Execute(Query(), &rs);
  Variant keys[kColumns];
  for (int c = 0; c < kColumns; ++c) keys[c] = Variant::String(kNames[c]);
  int64_t sum = 0;
  while (rs.hasNext()) {
    for (const Variant& key : keys) Fold(rs.Value(key), sum);
  }
  return sum;
}

// ---- late-bound
// --------------------------------------------------------------

struct Module {
  component::DllGetClassObjectFn get = nullptr;

  explicit Module(const std::string& file) {
    void* lib = platform::LoadLibraryAt(file);
    if (!lib) Fail("cannot load the component module");
    get = reinterpret_cast<component::DllGetClassObjectFn>(
        platform::DefaultLoader().Find(lib, "DllGetClassObject"));
    if (!get) Fail("no DllGetClassObject");
  }

  DispatchObject* New(const automation::ClassDesc& c) const {
    void* factory = nullptr;
    if (get(&c.clsid, &automation::kIidClassFactory, &factory) != 0) {
      Fail("no class object");
    }
    void* out = nullptr;
    static_cast<component::ClassObject*>(factory)->CreateInstance(
        nullptr, &automation::kIidDispatch, &out);
    if (!out) Fail("no instance");
    return static_cast<DispatchObject*>(out);
  }
};

MemberId IdOf(DispatchObject* object, const char16_t* name) {
  MemberId id = automation::kUnknownMemberId;
  if (object->GetIDsOfNames(&name, 1, &id) != component::kOk) {
    Fail("unknown name");
  }
  return id;
}

Variant Call(DispatchObject* object, MemberId id, uint16_t flags,
             std::initializer_list<Argument> args) {
  DispatchParams params{args.begin(), uint32_t(args.size())};
  Variant result;
  if (object->Invoke(id, flags, &params, &result, nullptr, nullptr) !=
      component::kOk) {
    Fail("call failed");
  }
  return result;
}

// Opens the file and runs the query into a new resultset instance.
DispatchObject* LateQuery(const Module& m, const std::string& path) {
  DispatchObject* db = m.New(automation::kDatabaseClass);
  DispatchObject* rs = m.New(automation::kResultsetClass);
  Variant file = Variant::String(Utf8ToUtf16(path));
  Call(db, IdOf(db, u"OpenDataBase"), automation::kInvokeMethod,
       {Argument::ByValue(file)});
  void* object = nullptr;
  rs->QueryInterface(&component::kIidObject, &object);
  Variant table = Variant::Object(Ref<Object>(static_cast<Object*>(object)));
  static_cast<Object*>(object)->Release();  // the Variant holds it now
  Variant text = Variant::String(Query());
  Call(db, IdOf(db, u"Execute"), automation::kInvokeMethod,
       {Argument::ByValue(text), Argument::ByValue(table)});
  db->Release();
  return rs;
}

[[gnu::noinline]] int64_t WalkLateOnce(const Module& m,
                                       const std::string& path) {
  DispatchObject* rs = LateQuery(m, path);
  const MemberId has_next = IdOf(rs, u"hasNext");
  const MemberId value = IdOf(rs, u"Value");
  Variant keys[kColumns];
  for (int c = 0; c < kColumns; ++c) keys[c] = Variant::String(kNames[c]);
  const uint16_t kCall =
      automation::kInvokeMethod | automation::kInvokePropertyGet;
  int64_t sum = 0;
  while (Call(rs, has_next, kCall, {}).AsBoolean()) {
    for (const Variant& key : keys) {
      Fold(Call(rs, value, kCall, {Argument::ByValue(key)}), sum);
    }
  }
  rs->Release();
  return sum;
}

[[gnu::noinline]] int64_t WalkLateNames(const Module& m,
                                        const std::string& path) {
  DispatchObject* rs = LateQuery(m, path);
  Variant keys[kColumns];
  for (int c = 0; c < kColumns; ++c) keys[c] = Variant::String(kNames[c]);
  const uint16_t kCall =
      automation::kInvokeMethod | automation::kInvokePropertyGet;
  int64_t sum = 0;
  while (Call(rs, IdOf(rs, u"hasNext"), kCall, {}).AsBoolean()) {
    for (const Variant& key : keys) {
      Fold(Call(rs, IdOf(rs, u"Value"), kCall, {Argument::ByValue(key)}), sum);
    }
  }
  rs->Release();
  return sum;
}

int Child(const std::string& variant, const std::string& path,
          const std::string& module) {
  Module m(module);  // loaded before the clock starts, for every variant
  auto start = std::chrono::steady_clock::now();
  int64_t sum = 0;
  if (variant == "cpp") {
    sum = WalkCpp(path);
  } else if (variant == "late-once") {
    sum = WalkLateOnce(m, path);
  } else if (variant == "late-names") {
    sum = WalkLateNames(m, path);
  } else {
    Fail("unknown variant");
  }
  double ms = std::chrono::duration<double, std::milli>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("%.3f %" PRId64 "\n", ms, sum);
  return 0;
}

// ---- the parent ------------------------------------------------------------

std::string Run(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) command += "'" + a + "' ";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) Fail("cannot start a child");
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) Fail(("child failed: " + command).c_str());
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The instructions callgrind collects inside the Walk function.
double Instructions(const std::string& self, const std::string& variant,
                    const std::string& path, const std::string& module) {
  std::string out =
      Run({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
           "--toggle-collect=*Walk*", "--log-fd=1", self, "--child", variant,
           path, module});
  size_t at = out.find("Collected :");
  if (at == std::string::npos) Fail("no callgrind count");
  return std::strtod(out.c_str() + at + 11, nullptr);
}

struct Options {
  int64_t rows = 1000000;
  int64_t callgrind_rows = 100000;
  int reps = 7;
  bool callgrind = false;
  std::string dir;
  std::string module;
};

int Parent(const Options& o) {
  const std::string self =
      std::filesystem::read_symlink("/proc/self/exe").string();
  std::string dir = o.dir;
  if (dir.empty()) {
    char folder[] = "/tmp/late_bound_bench.XXXXXX";
    if (!mkdtemp(folder)) Fail("no temporary folder");
    dir = folder;
  }
  const std::string file = dir + "/w1.db";
  MakeFile(file, o.rows);

  std::map<std::string, std::vector<double>> ms;
  std::map<std::string, std::string> sums;
  std::vector<std::string> order(std::begin(kVariants), std::end(kVariants));
  for (int rep = 0; rep < o.reps; ++rep) {
    for (const std::string& v : order) {
      std::string out = Run({self, "--child", v, file, o.module});
      char sum[64] = {};
      double t = 0;
      if (std::sscanf(out.c_str(), "%lf %63s", &t, sum) != 2) {
        Fail("bad child output");
      }
      ms[v].push_back(t);
      if (!sums[v].empty() && sums[v] != sum) Fail("checksums differ");
      sums[v] = sum;
    }
    std::rotate(order.begin(), order.begin() + 1, order.end());
  }
  for (const char* v : kVariants) {
    if (sums[v] != sums["cpp"]) Fail("checksums of the variants differ");
  }

  std::map<std::string, double> per_row;
  if (o.callgrind) {
    const std::string small = dir + "/w1-callgrind.db";
    MakeFile(small, o.callgrind_rows);
    for (const char* v : kVariants) {
      per_row[v] =
          Instructions(self, v, small, o.module) / double(o.callgrind_rows);
    }
    std::filesystem::remove(small);
  }
  if (o.dir.empty()) std::filesystem::remove_all(dir);

  const char* goals[] = {"", "<= 1.30x", "<= 1.60x"};
  std::printf("W1 late-bound: %" PRId64
              " rows, %d reps, medians (wall) and "
              "paired ratio to cpp;\n",
              o.rows, o.reps);
  if (o.callgrind) {
    std::printf("instructions per row from callgrind at %" PRId64 " rows\n",
                o.callgrind_rows);
  }
  std::printf("%-11s %10s %7s %12s %7s %9s\n", "variant", "ms", "ratio",
              "instr/row", "ratio", "goal");
  for (size_t i = 0; i < std::size(kVariants); ++i) {
    const std::string v = kVariants[i];
    // The paired ratio: each repetition's own ratio, then their median.
    std::vector<double> ratios;
    for (size_t r = 0; r < ms[v].size(); ++r) {
      ratios.push_back(ms[v][r] / ms["cpp"][r]);
    }
    std::printf("%-11s %10.1f %6.2fx", v.c_str(), Median(ms[v]),
                Median(ratios));
    if (o.callgrind) {
      std::printf(" %12.0f %6.2fx", per_row[v], per_row[v] / per_row["cpp"]);
    } else {
      std::printf(" %12s %7s", "-", "-");
    }
    std::printf(" %9s\n", goals[i]);
  }
  return 0;
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  using namespace quintera;
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string beside = platform::OwnModuleFolder() + "Quintera.so";
  if (!args.empty() && args[0] == "--child") {
    if (args.size() != 4) Fail("usage: --child VARIANT FILE MODULE");
    return Child(args[1], args[2], args[3]);
  }
  Options o;
  o.module = beside;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&] {
      if (i + 1 >= args.size()) Fail("missing value");
      return args[++i];
    };
    if (a == "--rows") {
      o.rows = std::stoll(next());
    } else if (a == "--callgrind-rows") {
      o.callgrind_rows = std::stoll(next());
    } else if (a == "--reps") {
      o.reps = std::stoi(next());
    } else if (a == "--callgrind") {
      o.callgrind = true;
    } else if (a == "--dir") {
      o.dir = next();
    } else if (a == "--module") {
      o.module = next();
    } else {
      Fail("unknown argument");
    }
  }
  return Parent(o);
}
