// Records and stops for the timeline's tests, written the short way.
#pragma once

#include <string>

#include "tools/base/GuidText.h"
#include "tools/perf/Perf.h"

namespace peihost {

// A phase (no file), or a PEIM when Guid is given.
inline PerfRecord Record(uint32_t Index, const std::string &Token, uint64_t Start, uint64_t End,
                         const std::string &Name = "", const std::string &Guid = "") {
  PerfRecord Made;
  Made.Index = Index;
  Made.Token = Token;
  Made.Start = Start;
  Made.End = End;
  Made.Name = Name;
  if (!Guid.empty()) GuidParse(Guid, &Made.File);
  return Made;
}

inline PerfRecord Peim(uint32_t Index, const std::string &Name, uint64_t Start, uint64_t End) {
  // A GUID of its own for each index.
  char Guid[40];
  std::snprintf(Guid, sizeof Guid, "%08X-0000-0000-0000-000000000001", Index + 1);
  return Record(Index, "PEIM", Start, End, Name, Guid);
}

inline PerfStop Stop(uint64_t Begin, uint64_t End, const std::string &What = "vector 3") {
  PerfStop Made;
  Made.Begin = Begin;
  Made.End = End;
  Made.What = What;
  return Made;
}

}  // namespace peihost
