/*
 * Keeps one atomic count of live Objects; relaxed order suffices because the count guards no other
 * data.
 */
#include "quintera/common/object.h"

namespace quintera {

namespace {
std::atomic<int64_t> g_live{0};
}

Object::Object() { g_live.fetch_add(1, std::memory_order_relaxed); }
Object::~Object() { g_live.fetch_sub(1, std::memory_order_relaxed); }
int64_t Object::LiveCount() noexcept {
  return g_live.load(std::memory_order_relaxed);
}

}  // namespace quintera
