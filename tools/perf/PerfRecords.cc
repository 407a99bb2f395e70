// The records themselves: what they are called, and the table they are kept in.
#include <cstring>

#include "PerfRecords.h"
#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"
#include "tools/perf/Perf.h"

namespace peihost {

// A phase is told from a PEIM by its File alone, which is all zeros for a phase.
bool PerfRecord::IsPeim() const {
  static const EFI_GUID None{};
  return !GuidEqual(File, None);
}

// The GUID comes before the token, so PEIMs not yet named can still be told apart.
std::string PerfRecord::Label() const {
  if (!Name.empty()) return Name;
  if (IsPeim()) return GuidFormat(File);
  return Token.empty() ? "(no token)" : Token;
}

// Bytes beyond the table's size are ignored; too few throw.
std::vector<PerfRecord> PerfRecordsFromTable(const std::vector<uint8_t> &Table) {
  if (Table.size() < sizeof(PERF_MARK_TABLE))
    throw ToolError("the performance table is " + std::to_string(Table.size()) + " bytes, not " +
                    std::to_string(sizeof(PERF_MARK_TABLE)));
  PERF_MARK_TABLE Marks;
  // Copied out, since a byte vector promises no alignment for the structure.
  std::memcpy(&Marks, Table.data(), sizeof Marks);
  // Checked before the loop, which would otherwise index past Entries.
  if (Marks.NumberOfEntries > PEI_PERF_MAX_ENTRIES)
    throw ToolError("the performance table says it holds " + std::to_string(Marks.NumberOfEntries) +
                    " entries, of " + std::to_string(PEI_PERF_MAX_ENTRIES));
  std::vector<PerfRecord> Records;
  for (uint32_t Entry = 0; Entry < Marks.NumberOfEntries; Entry++) {
    const PERF_MARK &Mark = Marks.Entries[Entry];
    PerfRecord Record;
    Record.Index = Entry;
    // Each character was a byte widened to 16 bits; a zero ends the token.
    for (CHAR16 Character : Mark.Token) {
      if (Character == 0) break;
      // Spaces and control characters turn into '?' too, so a label stays one printable word.
      Record.Token.push_back(Character > 0x20 && Character < 0x7F ? (char)Character : '?');
    }
    Record.File = Mark.Name;
    Record.Start = Mark.StartTimeStamp;
    Record.End = Mark.EndTimeStamp;
    Records.push_back(Record);
  }
  return Records;
}

}  // namespace peihost
