// POSIX registration store: a per-user text file over a system-wide one
// (see the header).
#include <dlfcn.h>
#include <fcntl.h>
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

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Holds the store's lock, taken on "<store>.lock" beside it, for one
// load-modify-save: two updates at once (two processes, or two threads of
// one) run one after the other, so neither drops what the other wrote. The
// lock belongs to the open file (not the process), so threads exclude each
// other too; it is a write lock, so only someone who may write the store
// can hold it. A link planted at the lock file's name is not followed (the
// update is refused): its target is never created or opened.
class StoreLock {
 public:
  explicit StoreLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_.get() < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd_.get(), F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  bool held() const { return held_; }

 private:
  Descriptor fd_;
  bool held_ = false;
};

// The store's text.
std::string Text(const Store& store) {
  std::string text =
      "; Quintera registration store: written by DllRegisterServer\n";
  for (const auto& [folded, key] : store) {
    text += '[' + key.name + "]\n";
    for (const auto& [vfolded, entry] : key.values) {
      text +=
          (entry.name.empty() ? "@" : entry.name) + '=' + entry.value + '\n';
    }
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the store at `path` with `store` through a new file in the same
// folder and a rename over the old one. The new file is made by mkstemp:
// a fresh name, created exclusively, so nothing planted in the folder (a
// link at a name the store might use) is opened or followed. A store that
// exists keeps its permissions; a new one is readable by its owner only.
// REQUIRES: the store's lock is held.
bool Save(const std::string& path, const Store& store) {
  std::string temp = path + ".XXXXXX";
  Descriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  struct stat old;
  bool ok = ::stat(path.c_str(), &old) != 0 ||
            ::fchmod(fd.get(), old.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd.get(), Text(store));
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Load, change, save under the store's lock; false, changing nothing, when
// any step fails or `change` refuses.
template <class Change>
bool Update(const std::string& path, Change&& change) {
  if (path.empty() || !MakeFolders(path)) return false;
  StoreLock lock(path);
  Store store;
  if (!lock.held() || !Load(path, store)) return false;
  if (!change(store)) return false;
  return Save(path, store);
}

// Whether `key` names the key that records a module's file
// ("CLSID\{...}\InprocServer32"), letter case ignored.
bool IsServerKey(const std::string& key) {
  constexpr std::string_view kServer = "\\INPROCSERVER32";
  const std::string folded = Folded(key);
  return folded.size() >= kServer.size() &&
         std::string_view(folded).substr(folded.size() - kServer.size()) ==
             kServer;
}

bool Storable(const RegistryValue& v) {
  auto has = [](const std::string& s, char c) {
    return s.find(c) != std::string::npos;
  };
  for (const std::string* s : {&v.key, &v.name, &v.value}) {
    if (has(*s, '\n') || has(*s, '\r')) return false;
  }
  // A module is recorded by its full path only: a relative one would be
  // loaded relative to whatever folder the creating process runs in.
  if (IsServerKey(v.key) && v.name.empty() && !IsFullPath(v.value)) {
    return false;
  }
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

bool IsFullPath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

bool WriteRegistryValues(std::span<const RegistryValue> values) {
  for (const RegistryValue& v : values) {
    if (!Storable(v)) return false;
  }
  return Update(RegistrationStorePath(), [&](Store& store) {
    for (const RegistryValue& v : values) {
      Key& key = store[Folded(v.key)];
      if (key.name.empty()) key.name = v.key;
      key.values[Folded(v.name)] = {v.name, v.value};
    }
    return true;
  });
}

bool RemoveRegistryKeys(std::span<const std::string> keys) {
  return Update(RegistrationStorePath(), [&](Store& store) {
    for (const std::string& k : keys) {
      std::string folded = Folded(k);
      std::string prefix = folded + "\\";
      for (auto it = store.begin(); it != store.end();) {
        if (it->first == folded || it->first.starts_with(prefix)) {
          it = store.erase(it);
        } else {
          ++it;
        }
      }
    }
    return true;
  });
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
