// The folder part of a registration store path, as quintera-regsvr checks
// it before writing: header-only so that its tests compile it directly.
#pragma once

#include <string>

namespace quintera::regsvr {

// The folder holding `path`: "/" for a file directly under the root, "."
// for a bare file name, else everything before the last '/'.
inline std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace quintera::regsvr
