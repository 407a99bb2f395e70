// Which PEIM files have run, and why each other one has not, from the core's own
// state: its dispatch data (the run map, the current file and ordinal), its record
// of the passes (the volumes searched and what the last look at each file
// decided), its PPI database and the volumes in flash. A file's ordinal is found
// where the core left it: the record's entry that names the file, or the current
// file's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/image/depex/Depex.h"
#include "tools/pei/PeiCoreRecord.h"
#include "tools/pei/PeiHobs.h"
#include "tools/pei/PeiVolumes.h"

namespace peihost {

enum class PeiPeimState {
  RAN,
  REFUSED,      // by the security PPI: marked as run, never called
  CURRENT,      // the dispatcher's current PEIM (running, or being decided on)
  PASSED_OVER,  // the dispatcher looked at it and did not run it
  NOT_YET,      // the dispatcher has not met it yet
};

// Why a PEIM does not run, as the core decided it (a file passed over) or as the
// core's rules decide it with the PPIs installed now (a file not met yet).
enum class PeiPeimWhy {
  NONE,              // it can run
  DEPEX_NOT_MET,     // its dependency expression does not hold
  DEPEX_INVALID,     // the expression can never be evaluated
  SECTIONS_DAMAGED,  // a damaged section hides the dependency section
  IMAGE_DAMAGED,     // the image's section or headers are cut short
  NO_IMAGE,          // no PE32 or TE section and no FV file loader PPI
  LOADER,            // no image of its own: the FV file loader PPI decides
  LOADER_FAILED,     // the loader (or the entry search) answered Status
};

struct PeiPeim {
  size_t Volume = 0;  // index into PeiDispatch::Volumes
  PeiFile File;
  std::optional<uint32_t> Ordinal;
  PeiPeimState State = PeiPeimState::NOT_YET;
  PeiPeimWhy Why = PeiPeimWhy::NONE;
  uint32_t Status = 0;  // the entry search's answer for LOADER_FAILED
  DepexVerdict Depex;   // with the PPIs installed now; empty without an expression
};

struct PeiDispatchVolume {
  PeiVolume Volume;
  bool Boot = false;
  bool KnownToCore = false;  // the boot volume, or reported by the Find-FV PPI in this pass
  std::optional<PEI_DISPATCH_VOLUME> Recorded;  // this pass's record of its search
};

struct PeiDispatch {
  bool Started = false;  // the dispatcher has begun its first pass
  bool Over = false;     // it has returned for good: the core went on to the hand-off
  bool MemoryInstalled = false;
  std::optional<PEI_DISPATCH_RECORD> Record;
  std::vector<PeiDispatchVolume> Volumes;
  std::vector<PeiPeim> Peims;  // every PEIM file of those volumes, in walk order
  const PeiPeim *Current() const;
};

// Flash lists volumes the core may not know yet (from the layout), searched too,
// after the ones the core knows. Without the core's state (a stop before the core
// started) every PEIM of them is one not dispatched yet.
PeiDispatch PeiDispatchRead(PeiMemory &Memory, const PeiCoreState *Core, const PeiHobList *Hobs,
                            const std::vector<uint32_t> &Flash, const GuidNames &Names);

}  // namespace peihost
