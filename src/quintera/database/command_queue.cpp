#include "quintera/database/command_queue.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "quintera/common/platform_errors.h"
#include "quintera/engine/plain_text.h"
#include "quintera/engine/sqlite.h"

namespace quintera {

namespace {
// Whether `text` holds a unit other than U+0020. A command usually starts
// with one, so the test usually reads a single unit.
template <class Text>
bool HasNonSpace(Text text) {
  for (auto unit : text) {
    if (unit != ' ') return true;
  }
  return false;
}
}  // namespace

bool CommandQueue::Entry::Blank() const {
  return plain_ ? !HasNonSpace(
                      std::string_view(static_cast<const char*>(data_), units_))
                : !HasNonSpace(
                      StringView(static_cast<const char16_t*>(data_), units_));
}

EngineTable CommandQueue::Entry::Run(sqlite& engine, Long handle,
                                     String& error) const {
  if (plain_) {
    return plain_text::GetTable(handle, static_cast<const char*>(data_), error);
  }
  return engine.sqlite_getTable(
      handle, StringView(static_cast<const char16_t*>(data_), units_), error);
}

Long CommandQueue::Append(StringView text) {
  // The full test comes first and the entry's room next, so a refused or
  // failed call leaves the queue as it was and the text, once copied, is
  // queued by a step that cannot fail.
  if (entries_.size() >= limit_) RaisePlatformError(PlatformError::kOverflow);
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(std::max<size_t>(16, 2 * entries_.size()));
  }
  entries_.push_back(Store(text));
  return static_cast<Long>(entries_.size() - 1);
}

char* CommandQueue::NewRoom(size_t bytes, bool& shared) {
  // A long text is kept in a block of its own; the last block keeps
  // taking short ones.
  const bool own = bytes > kBlockBytes / 4;
  auto block =
      std::make_unique_for_overwrite<char[]>(own ? bytes : kBlockBytes);
  char* p = block.get();
  blocks_.push_back(std::move(block));
  shared = !own;
  if (shared) {
    block_next_ = p;
    block_free_ = kBlockBytes;
  }
  return p;
}

CommandQueue::Entry CommandQueue::Store(StringView text) {
  const size_t n = text.size();
  // Room for either form; what a shared block gives is taken only as far
  // as the form written needs, in whole units so every text starts where a
  // UTF-16 unit may.
  const size_t room = 2 * n + 2;
  bool shared = room <= block_free_;
  char* to = shared ? block_next_ : NewRoom(room, shared);
  const bool plain = plain_text::ToEngineForm(text, to);
  size_t used = n + 1;
  if (!plain) {
    std::memcpy(to, text.data(), n * sizeof(char16_t));
    used = n * sizeof(char16_t);
  }
  if (shared) {
    used += used & 1;
    block_next_ += used;
    block_free_ -= used;
  }
  return Entry(to, n, plain);
}

}  // namespace quintera
