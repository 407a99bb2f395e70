// Two-level 4 KiB page tables for tests of code that walks them (the console's page
// walk). The simulator's memory is host memory, so the directory and the tables
// are 4 KiB-aligned host blocks and the physical addresses the walk reads are
// their host addresses; point the machine's Cr3 at Cr3().
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace sim {

class PageTables {
 public:
  static constexpr uint32_t Present = 0x001;
  static constexpr uint32_t Writable = 0x002;

  PageTables();
  ~PageTables();
  PageTables(const PageTables &) = delete;
  PageTables &operator=(const PageTables &) = delete;

  uint32_t Cr3() const;
  // The page of Va maps the page of Pa with Flags; its table is made when needed
  // (the directory entry present and writable).
  void Map(uint32_t Va, uint32_t Pa, uint32_t Flags = Present | Writable);
  // The entries as the walk reads them (0 where nothing is).
  uint32_t Pde(uint32_t Va) const;
  uint32_t Pte(uint32_t Va) const;

 private:
  struct Page;
  std::unique_ptr<Page> Directory_;
  std::map<uint32_t, std::unique_ptr<Page>> Tables_;  // by directory index
};

}  // namespace sim
