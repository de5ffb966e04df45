/*
 * Hands a finished statement's block on, either as a converted copy or whole, and frees it
 * otherwise.
 */
#include "quintera/engine/engine_table.h"

#include "quintera/engine/table_conversion.h"
#include "quintera/platform/engine_text.h"
#include "sqlite3vb.h"

namespace quintera {

void EngineTable::Free::operator()(void* p) const noexcept {
  platform::FreeEngineMemory(p);
}

void EngineTable::Release(void* p) noexcept { platform::FreeEngineMemory(p); }

std::unique_ptr<CellTable> EngineTable::TakeCells() {
  if (!block_) return nullptr;
  // AdoptBlock owns the pointer before it checks anything, so a malformed block is still freed,
  // through Release.
  return AdoptBlock(static_cast<sqlite3vb_table*>(block_.release()), &Release);
}

std::unique_ptr<VariantTable> EngineTable::ToVariantTable() const {
  if (!block_) return nullptr;
  return ConvertTable(*static_cast<const sqlite3vb_table*>(block_.get()));
}

}  // namespace quintera
