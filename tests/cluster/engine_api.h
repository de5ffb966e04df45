// The engine library loaded by path, and one call's outcome in a form two
// back ends' outcomes compare in; descriptors written for a test cluster.
#ifndef QUINTERA_TESTS_CLUSTER_ENGINE_API_H_
#define QUINTERA_TESTS_CLUSTER_ENGINE_API_H_

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "cluster/node_cluster.h"
#include "sqlite3vb.h"

namespace quintera::testing {

// Loads the engine library at run time and turns what a call gives into plain values that can be
// compared and printed. Engine fills the table of function pointers on first use; Call runs one
// SQL text through it, and DumpTable flattens the returned table into an Outcome. The tables and
// error texts the library hands out belong to the caller and are released here with std::free.
// Descriptor and WriteDescriptor produce the file that makes the same open call reach a cluster.
struct Api {
  // decltype takes only the type of the declared function, so the signatures follow the header
  // without linking against the library.
  decltype(&sqlite3_open) open = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
  decltype(&sqlite3_changes) changes = nullptr;
  decltype(&sqlite_get_table) get_table = nullptr;
  decltype(&number_of_rows_from_last_call) rows_from_last_call = nullptr;
  decltype(&sqlite3vb_autocommit) autocommit = nullptr;
  decltype(&sqlite3vb_prepare) prepare = nullptr;
  decltype(&sqlite3vb_parameter_count) parameter_count = nullptr;
  decltype(&sqlite3vb_parameter_name) parameter_name = nullptr;
  decltype(&sqlite3vb_run) run = nullptr;
  decltype(&sqlite3vb_execute16) execute16 = nullptr;
  decltype(&sqlite3vb_execute_rows) execute_rows = nullptr;
  decltype(&sqlite3vb_finalize) finalize = nullptr;
  decltype(&sqlite3vb_step) step = nullptr;
  decltype(&sqlite3vb_reset) reset = nullptr;
  decltype(&sqlite3vb_column_count) column_count = nullptr;
  decltype(&sqlite3vb_column_name) column_name = nullptr;
  decltype(&sqlite3vb_column_decltype) column_decltype = nullptr;
};

inline const Api& Engine() {
  // A function-local static: the library is loaded once, even if two threads arrive together, and
  // is never closed, so the pointers stay valid until the process ends.
  static const Api api = [] {
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the library's sqlite3 names from serving libraries loaded later.
    void* lib = dlopen(SQLITE3VB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) std::abort();
    Api a;
    a.open = reinterpret_cast<decltype(a.open)>(dlsym(lib, "sqlite3_open"));
    a.close = reinterpret_cast<decltype(a.close)>(dlsym(lib, "sqlite3_close"));
    a.last_insert_rowid = reinterpret_cast<decltype(a.last_insert_rowid)>(
        dlsym(lib, "sqlite3_last_insert_rowid"));
    a.changes =
        reinterpret_cast<decltype(a.changes)>(dlsym(lib, "sqlite3_changes"));
    a.get_table =
        reinterpret_cast<decltype(a.get_table)>(dlsym(lib, "sqlite_get_table"));
    a.rows_from_last_call = reinterpret_cast<decltype(a.rows_from_last_call)>(
        dlsym(lib, "number_of_rows_from_last_call"));
    a.autocommit = reinterpret_cast<decltype(a.autocommit)>(
        dlsym(lib, "sqlite3vb_autocommit"));
    // The pointer passed in supplies the target type. Its reference must be stripped, since
    // casting to a reference type would mean something else.
    auto bind = [lib](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(
          dlsym(lib, name));
    };
    bind(a.prepare, "sqlite3vb_prepare");
    bind(a.parameter_count, "sqlite3vb_parameter_count");
    bind(a.parameter_name, "sqlite3vb_parameter_name");
    bind(a.run, "sqlite3vb_run");
    bind(a.execute16, "sqlite3vb_execute16");
    bind(a.execute_rows, "sqlite3vb_execute_rows");
    bind(a.finalize, "sqlite3vb_finalize");
    bind(a.step, "sqlite3vb_step");
    bind(a.reset, "sqlite3vb_reset");
    bind(a.column_count, "sqlite3vb_column_count");
    bind(a.column_name, "sqlite3vb_column_name");
    bind(a.column_decltype, "sqlite3vb_column_decltype");
    return a;
  }();
  return api;
}

// What one call gave, in a comparable form.
struct Outcome {
  std::vector<std::string> cells;  // "kind:value", row-major, row 0 first
  int32_t rows = 0;
  int32_t columns = 0;
  std::string error;
  // The row count of the call when filled by Call. Prepared in the cluster test reuses it for the
  // code of prepare, and rowid for the codes of finalize.
  int32_t counted = 0;
  int32_t changes = 0;
  int32_t rowid = 0;
  // Compares each field, so a field added here joins the comparison by itself but must be added to
  // the printing below by hand.
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "rows " << o.rows << " columns " << o.columns << " error '" << o.error
     << "' counted " << o.counted << " changes " << o.changes << " rowid "
     << o.rowid << " cells";
  for (const auto& c : o.cells) os << " [" << c << "]";
  return os;
}

inline void DumpTable(sqlite3vb_table* t, Outcome& o);

inline Outcome Call(int32_t handle, const std::string& sql) {
  const Api& api = Engine();
  Outcome o;
  char* err = nullptr;
  sqlite3vb_table* t = api.get_table(handle, sql.c_str(), &err);
  // Read straight after the call: this count takes no handle, so another engine call in between
  // could replace it.
  o.counted = api.rows_from_last_call();
  o.changes = api.changes(handle);
  o.rowid = api.last_insert_rowid(handle);
  if (err != nullptr) {
    o.error = err;
    std::free(err);
  }
  DumpTable(t, o);
  return o;
}

// The table's shape and cells into `o`; frees the table.
inline void DumpTable(sqlite3vb_table* t, Outcome& o) {
  if (t == nullptr) return;
  o.rows = t->rows;
  o.columns = t->columns;
  const sqlite3vb_cell* cells = sqlite3vb_cells(t);
  // Text and blob offsets count from the start of the table, whose one block also holds their
  // bytes. A single free at the end therefore releases everything.
  const auto* base = reinterpret_cast<const char*>(t);
  for (int32_t i = 0; i < t->rows * t->columns; ++i) {
    const sqlite3vb_cell& c = cells[i];
    std::string v = std::to_string(c.type) + ":";
    switch (c.type) {
      case SQLITE3VB_CELL_LONG:
        v += std::to_string(c.u.integer);
        break;
      case SQLITE3VB_CELL_DOUBLE: {
        char buffer[64];
        // 17 significant digits tell any two different doubles apart, and -0.0 keeps its sign.
        std::snprintf(buffer, sizeof buffer, "%.17g", c.u.real);
        v += buffer;
        break;
      }
      case SQLITE3VB_CELL_TEXT:
      case SQLITE3VB_CELL_BLOB:
        // Built from the size, so zero bytes inside a value survive.
        v += std::string(base + c.u.offset, c.size);
        // The byte after a text must be zero as well. The marker makes the outcomes differ if only
        // one back end leaves it out.
        if (c.type == SQLITE3VB_CELL_TEXT && base[c.u.offset + c.size] != '\0')
          v += "<no zero>";
        break;
      // Other kinds keep the kind alone, so a NULL reads "0:".
      default:
        break;
    }
    o.cells.push_back(v);
  }
  std::free(t);
}

inline std::string WriteDescriptor(const TempDir& dir, const std::string& file,
                                   const std::string& text) {
  const auto path = (dir.path() / file).string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string Descriptor(const NodeCluster& cluster,
                              const std::string& database,
                              const std::string& extra = "") {
  // Joined with ", ", as in "nodes = a, b, c". Text in extra follows on lines of its own and must
  // bring its own line ends.
  std::string nodes;
  for (const auto& a : cluster.addresses())
    nodes += (nodes.empty() ? "" : ", ") + a;
  return "quintera-cluster-descriptor\nversion = 1\ndatabase = " + database +
         "\nnodes = " + nodes + "\n" + extra;
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CLUSTER_ENGINE_API_H_
