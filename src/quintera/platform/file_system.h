// The file-system seam: the existence test for database files.
#ifndef QUINTERA_PLATFORM_FILE_SYSTEM_H_
#define QUINTERA_PLATFORM_FILE_SYSTEM_H_

#include "quintera/common/types.h"

namespace quintera::platform {

// True when `path` names a regular file, exactly (no wildcards: '*' and '?'
// are ordinary characters). A directory, a missing path or, on Windows, a
// file marked hidden or system is not found. A path the platform rejects as
// malformed (an embedded NUL) raises the platform's bad-file-name error.
bool FileExists(StringView path);

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_FILE_SYSTEM_H_
