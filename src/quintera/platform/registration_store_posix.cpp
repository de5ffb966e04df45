// POSIX registration store: a per-user text file over a system-wide one
// (see the header).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "quintera/platform/registration_store.h"

namespace quintera::platform {

namespace {

// Raises only ASCII a to z, whatever the locale, and leaves other bytes alone. The maps in Store
// and Key are keyed by its result, so each lookup must fold its argument first or it misses.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

struct Entry {
  std::string name;  // as first written
  std::string value;
};

struct Key {
  std::string name;                     // as first written
  std::map<std::string, Entry> values;  // by folded name
};

// The whole store, keys by folded name (so the file lists them sorted).
using Store = std::map<std::string, Key>;

// Merges the file into `store` line by line; false means it could not be read, and callers then
// must not save over it. Comments and unrecognised lines are dropped, so the next Save writes the
// file without them.
bool Load(const std::string& path, Store& store) {
  std::ifstream in(path);
  if (!in) return errno == ENOENT;  // no file yet: an empty store
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    // Accepts files with CRLF line ends; a kept '\r' would hide the closing ']' of a header or end
    // up in a value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      // A section that appears twice, in any letter case, is merged into one key under its first
      // spelling.
      Key& key = store[Folded(name)];
      if (key.name.empty()) key.name = name;
      // The pointer stays good while more keys are added, because std::map never moves its
      // elements.
      current = &key;
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;  // not ours: skip
    std::string name = line.substr(0, eq);
    if (name == "@") name.clear();
    // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c". A repeated name takes
    // the last value.
    current->values[Folded(name)] = {name, line.substr(eq + 1)};
  }
  return !in.bad();
}

// Creates each parent folder in turn: "/a/b/r.ini" makes "/a", then "/a/b", and leaves the last
// part to the caller. The search starts at 1 to skip the root slash.
bool MakeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool Save(const std::string& path, const Store& store) {
  if (!MakeFolders(path)) return false;
  // The temporary file sits beside the target because rename cannot cross file systems; the
  // process id keeps two processes from sharing one.
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    out << "; Quintera registration store: written by DllRegisterServer\n";
    for (const auto& [folded, key] : store) {
      out << '[' << key.name << "]\n";
      for (const auto& [vfolded, entry] : key.values) {
        out << (entry.name.empty() ? "@" : entry.name) << '=' << entry.value
            << '\n';
      }
    }
    // Pushes buffered text out so that a full disk shows up here, before the rename can put a
    // cut-off file in place of the good one.
    out.flush();
    if (!out) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Storable(const RegistryValue& v) {
  auto has = [](const std::string& s, char c) {
    return s.find(c) != std::string::npos;
  };
  for (const std::string* s : {&v.key, &v.name, &v.value}) {
    if (has(*s, '\n') || has(*s, '\r')) return false;
  }
  // A name of "@" is refused because Load would read it back as the default value.
  return !v.key.empty() && !has(v.key, ']') && !has(v.name, '=') &&
         v.name != "@";
}

}  // namespace

std::string SystemRegistrationStorePath() {
  if (const char* over = std::getenv("QUINTERA_SYSTEM_REGISTRY");
      over && *over) {
    return over;
  }
  return QUINTERA_SYSTEM_REGISTRY_PATH;
}

std::string RegistrationStorePath() {
  if (const char* over = std::getenv("QUINTERA_REGISTRY"); over && *over) {
    return over;
  }
  std::string data;
  // A relative XDG_DATA_HOME is passed over in favour of HOME, so the store does not depend on the
  // current directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  return data + "/quintera/registry.ini";
}

bool WriteRegistryValues(std::span<const RegistryValue> values) {
  std::string path = RegistrationStorePath();
  Store store;
  if (path.empty() || !Load(path, store)) return false;
  // One unfit value rejects the whole batch before Save, leaving the file untouched.
  for (const RegistryValue& v : values) {
    if (!Storable(v)) return false;
  }
  for (const RegistryValue& v : values) {
    Key& key = store[Folded(v.key)];
    if (key.name.empty()) key.name = v.key;
    // An existing value is replaced whole, spelling of its name included, whereas the key keeps
    // its first spelling.
    key.values[Folded(v.name)] = {v.name, v.value};
  }
  return Save(path, store);
}

bool RemoveRegistryKeys(std::span<const std::string> keys) {
  std::string path = RegistrationStorePath();
  Store store;
  if (path.empty() || !Load(path, store)) return false;
  for (const std::string& k : keys) {
    std::string folded = Folded(k);
    // The separator limits the match to real subkeys: removing "A\B" takes "A\B\C" but not "A\BC".
    std::string prefix = folded + "\\";
    for (auto it = store.begin(); it != store.end();) {
      if (it->first == folded || it->first.starts_with(prefix)) {
        it = store.erase(it);
      } else {
        ++it;
      }
    }
  }
  return Save(path, store);
}

std::optional<std::string> ReadRegistryValue(std::string_view key,
                                             std::string_view name) {
  std::vector<std::string> layers{RegistrationStorePath()};
  const char* over = std::getenv("QUINTERA_REGISTRY");
  if (!over || !*over) layers.push_back(SystemRegistrationStorePath());
  const std::string folded = Folded(key);
  for (const std::string& path : layers) {
    Store store;
    // A layer that is missing or unreadable holds no key.
    if (path.empty() || !Load(path, store)) continue;
    auto k = store.find(folded);
    if (k == store.end()) continue;
    // The first layer holding the key answers for all its values.
    auto v = k->second.values.find(Folded(name));
    // No fall-through: a per-user key without ThreadingModel yields nothing even if the
    // system-wide key has one.
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.value;
  }
  return std::nullopt;
}

std::string ModuleFileOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // If the links cannot be resolved, the name the loader recorded is returned as it stands.
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace quintera::platform
