/*
 * Builds the two-level tables in Map and reads them back in Pde and Pte; Tables_ owns each table,
 * while the directory holds just its address and flags.
 */
#include "sim/PageTables.h"

namespace sim {

struct alignas(4096) PageTables::Page {
  uint32_t Entries[1024] = {};
};

namespace {

constexpr uint32_t FRAME_MASK = 0xFFFFF000u;

uint32_t DirectoryIndex(uint32_t Va) { return Va >> 22; }
uint32_t TableIndex(uint32_t Va) { return (Va >> 12) & 0x3FF; }

}  // namespace

PageTables::PageTables() : Directory_(std::make_unique<Page>()) {}

PageTables::~PageTables() = default;

uint32_t PageTables::Cr3() const { return (uint32_t)(uintptr_t)Directory_.get(); }

void PageTables::Map(uint32_t Va, uint32_t Pa, uint32_t Flags) {
  std::unique_ptr<Page> &Table = Tables_[DirectoryIndex(Va)];
  if (!Table) {
    Table = std::make_unique<Page>();
    // The alignment of Page leaves the low 12 bits of the address zero, so the flags fit there.
    Directory_->Entries[DirectoryIndex(Va)] = (uint32_t)(uintptr_t)Table.get() | Present | Writable;
  }
  // Va 0x00403000 lands in directory entry 1, table entry 3; mapping it again replaces the entry.
  Table->Entries[TableIndex(Va)] = (Pa & FRAME_MASK) | (Flags & ~FRAME_MASK);
}

uint32_t PageTables::Pde(uint32_t Va) const { return Directory_->Entries[DirectoryIndex(Va)]; }

uint32_t PageTables::Pte(uint32_t Va) const {
  auto Table = Tables_.find(DirectoryIndex(Va));
  return Table == Tables_.end() ? 0 : Table->second->Entries[TableIndex(Va)];
}

}  // namespace sim
