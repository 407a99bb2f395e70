/*
 * Known bytes live in a map keyed by start address, and a lookup steps back from
 * upper_bound(From), because the range holding an address is the last one starting at or below it.
 * Put merges whatever overlaps or touches, so a fully known span lies in one range. Fill works out
 * the gaps, joins near ones into single reads and stores the results through Put, after which Get
 * may copy the span.
 */
#include "tools/gdb/GdbRanges.h"

#include <algorithm>
#include <vector>

namespace peihost {

namespace {

struct Span {
  uint64_t From, To;
};

}  // namespace

bool GdbRanges::Has(uint64_t From, uint64_t To) const {
  if (From >= To) return true;
  auto At = Ranges_.upper_bound(From);
  if (At == Ranges_.begin()) return false;
  --At;
  return At->first + At->second.size() >= To;
}

// The span must be known already, through Has or Fill: the step back and the offsets are not
// checked here.
Bytes GdbRanges::Get(uint64_t From, uint64_t To) const {
  if (From >= To) return {};
  auto At = --Ranges_.upper_bound(From);
  const auto Start = At->second.begin() + (long)(From - At->first);
  return Bytes(Start, Start + (long)(To - From));
}

void GdbRanges::Put(uint64_t From, const Bytes &Data) {
  if (Data.empty()) return;
  uint64_t Start = From, End = From + Data.size();
  // Every range that overlaps or touches the new bytes becomes part of one.
  auto First = Ranges_.upper_bound(From);
  // The >= also catches a range that ends exactly at From: with 0x10-0x20 known, four bytes put at
  // 0x20 leave one range 0x10-0x24.
  if (First != Ranges_.begin() && std::prev(First)->first + std::prev(First)->second.size() >= From)
    --First;
  auto Last = First;
  while (Last != Ranges_.end() && Last->first <= End) {
    Start = std::min(Start, Last->first);
    End = std::max<uint64_t>(End, Last->first + Last->second.size());
    ++Last;
  }
  Bytes Merged(End - Start);
  for (auto At = First; At != Last; ++At)
    std::copy(At->second.begin(), At->second.end(), Merged.begin() + (long)(At->first - Start));
  // Copied last, so the new bytes win over old ones at the same address.
  std::copy(Data.begin(), Data.end(), Merged.begin() + (long)(From - Start));
  Ranges_.erase(First, Last);
  Ranges_.emplace(Start, std::move(Merged));
}

void GdbRanges::Drop(uint64_t From, uint64_t To) {
  if (From >= To) return;
  auto At = Ranges_.upper_bound(From);
  if (At != Ranges_.begin()) --At;
  std::vector<std::pair<uint64_t, Bytes>> Kept;
  while (At != Ranges_.end() && At->first < To) {
    const uint64_t Start = At->first, End = At->first + At->second.size();
    // The step back may land on a range that ends before From; it stays whole.
    if (End <= From) {
      ++At;
      continue;
    }
    if (Start < From)
      Kept.emplace_back(Start,
                        Bytes(At->second.begin(), At->second.begin() + (long)(From - Start)));
    if (End > To)
      Kept.emplace_back(To, Bytes(At->second.begin() + (long)(To - Start), At->second.end()));
    At = Ranges_.erase(At);
  }
  // No merging is needed: at least one dropped byte separates the pieces. Dropping 0x18-0x20 from
  // 0x10-0x30 leaves 0x10-0x18 and 0x20-0x30.
  for (auto &[Start, Data] : Kept) Ranges_.emplace(Start, std::move(Data));
}

size_t GdbRanges::Size() const {
  size_t Total = 0;
  for (const auto &[Start, Data] : Ranges_) Total += Data.size();
  return Total;
}

void GdbRanges::Fill(uint64_t From, uint64_t To, const GdbFetch &Fetch,
                     const GdbFetchPolicy &Policy) {
  // The gaps of [From, To), each as far as the next known byte.
  std::vector<Span> Gaps;
  uint64_t At = From;
  auto Known = Ranges_.upper_bound(From);
  if (Known != Ranges_.begin() && std::prev(Known)->first + std::prev(Known)->second.size() > From)
    At = std::prev(Known)->first + std::prev(Known)->second.size();
  while (At < To) {
    const uint64_t Next = Known == Ranges_.end() ? UINT64_MAX : Known->first;
    if (Next > At) Gaps.push_back({At, std::min(Next, To)});
    if (Known == Ranges_.end()) break;
    At = std::max(At, Known->first + Known->second.size());
    ++Known;
  }
  if (Gaps.empty()) return;
  // Read-ahead takes the last gap on past To, as far as the next known byte.
  if (Gaps.back().To == To && Policy.ReadAhead) {
    auto After = Ranges_.lower_bound(To);
    uint64_t End = std::min<uint64_t>(Policy.Limit, To + Policy.ReadAhead);
    if (After != Ranges_.end()) End = std::min(End, After->first);
    // The max keeps the gap whole when Limit lies below To.
    Gaps.back().To = std::max(Gaps.back().To, End);
  }
  std::vector<Span> Reads = {Gaps.front()};
  for (size_t Gap = 1; Gap < Gaps.size(); Gap++) {
    // With gaps 0x1000-0x1010 and 0x1018-0x1040, the 8 known bytes between them are read again if
    // Bridge is 9 or more, giving one read of 0x40 bytes.
    if (Gaps[Gap].From - Reads.back().To < Policy.Bridge)
      Reads.back().To = Gaps[Gap].To;
    else
      Reads.push_back(Gaps[Gap]);
  }
  for (const Span &Read : Reads) {
    Bytes Data = Fetch((uint32_t)Read.From, (uint32_t)(Read.To - Read.From));
    // Reads stored before a failure stay known.
    if (Data.size() != Read.To - Read.From) throw ToolError("a short read of the machine's memory");
    Put(Read.From, Data);
  }
}

}  // namespace peihost
