/*
 * Answers with the version compiled in here, whatever headers the caller used.
 */
#include "quintera/version.h"

namespace quintera {

const char* Version() noexcept { return QUINTERA_VERSION; }

}  // namespace quintera
