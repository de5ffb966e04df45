#include "handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace sqlite3vb {

namespace {

// Handle table. Ids count up from 1 and are never reused; 0 is never an id.
// Connections and statements draw on one count, so no statement handle ever
// names a connection or the reverse. Allocated once and never destroyed, so
// a call during process exit finds it intact; the slots it lends out stay
// reachable from it.
struct Registry {
  std::mutex mutex;
  std::unordered_map<int32_t, Connection*> connections;
  std::unordered_map<int32_t, Statement*> statements;
  Connection* free_connections = nullptr;
  Statement* free_statements = nullptr;
  uint32_t last_id = 0;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The slot `handle` names in one of the registry's maps; null for none.
template <typename T>
T* FindIn(std::unordered_map<int32_t, T*> Registry::*map, int32_t handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto& entries = registry.*map;
  auto it = entries.find(handle);
  return it == entries.end() ? nullptr : it->second;
}

}  // namespace

#ifdef _WIN32
ThreadSlot g_rows_slot;
ThreadSlot g_connection_slot;
ThreadSlot g_statement_slot;
#else
__thread ThreadState t_state
    __attribute__((tls_model("initial-exec"))) = {0, nullptr, nullptr};
#endif

[[gnu::noinline]] Connection* FindConnection(int32_t handle) {
  Connection* c = FindIn(&Registry::connections, handle);
  if (c != nullptr) RememberConnection(c);
  return c;
}

[[gnu::noinline]] Statement* FindStatement(int32_t handle) {
  Statement* s = FindIn(&Registry::statements, handle);
  if (s != nullptr) RememberStatement(s);
  return s;
}

int32_t AddConnection(sqlite3* db, int32_t* handle) {
  Registry& registry = TheRegistry();
  Connection* connection = nullptr;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.last_id == UINT32_MAX) {
      return SQLITE_FULL;  // every id has been handed out once
    }
    try {
      if (registry.free_connections == nullptr) {
        registry.free_connections = new Connection;
      }
      connection = registry.free_connections;
      id = registry.last_id + 1;
      registry.connections.emplace(static_cast<int32_t>(id), connection);
    } catch (...) {
      return SQLITE_NOMEM;
    }
    registry.free_connections = connection->next_free;
    connection->next_free = nullptr;
    registry.last_id = id;
  }
  {
    // A caller still holding the slot's previous handle may be waiting on
    // its lock: it finds the new id there and goes away empty-handed.
    std::lock_guard<ConnectionMutex> lock(connection->mutex);
    connection->db = db;
    connection->id.store(static_cast<int32_t>(id), std::memory_order_relaxed);
  }
  *handle = static_cast<int32_t>(id);
  return SQLITE_OK;
}

int32_t AddStatement(Connection* connection, sqlite3_stmt* stmt,
                     int32_t* handle) {
  Statement* statement = nullptr;
  uint32_t id = 0;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> registry_lock(registry.mutex);
    if (registry.last_id == UINT32_MAX) return SQLITE_FULL;
    try {
      // Room in the connection's list first, so nothing after the handle is
      // registered can fail.
      connection->statements.reserve(connection->statements.size() + 1);
      if (registry.free_statements == nullptr) {
        registry.free_statements = new Statement;
      }
      statement = registry.free_statements;
      id = registry.last_id + 1;
      registry.statements.emplace(static_cast<int32_t>(id), statement);
    } catch (...) {
      return SQLITE_NOMEM;
    }
    registry.free_statements = statement->next_free;
    statement->next_free = nullptr;
    registry.last_id = id;
  }
  // Under the connection's lock: a caller holding the slot's previous
  // handle finds the new id (see LockStatement).
  statement->connection.store(connection, std::memory_order_relaxed);
  statement->stmt = stmt;
  statement->id.store(static_cast<int32_t>(id), std::memory_order_release);
  connection->statements.push_back(statement);
  *handle = static_cast<int32_t>(id);
  return SQLITE_OK;
}

#ifdef SQLITE3VB_TEST_HOOKS
void (*between_lookup_and_lock)(int32_t handle) = nullptr;
#endif

void RemoveConnection(Connection* connection, int32_t handle) {
  connection->db = nullptr;
  connection->id.store(0, std::memory_order_relaxed);
  // The map entries are erased in place.
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (Statement* statement : connection->statements) {
    registry.statements.erase(statement->id.load(std::memory_order_relaxed));
    statement->id.store(0, std::memory_order_relaxed);
    statement->next_free = registry.free_statements;
    registry.free_statements = statement;
  }
  std::vector<Statement*>().swap(connection->statements);
  registry.connections.erase(handle);
  connection->next_free = registry.free_connections;
  registry.free_connections = connection;
}

void RemoveStatement(Statement* statement, int32_t handle) {
  statement->id.store(0, std::memory_order_relaxed);
  auto& list =
      statement->connection.load(std::memory_order_relaxed)->statements;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == statement) {
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.statements.erase(handle);
  statement->next_free = registry.free_statements;
  registry.free_statements = statement;
}

}  // namespace sqlite3vb
