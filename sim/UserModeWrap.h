// What a test may change about the simulator's wrappers of the user-mode routines
// (sim/UserModeWrap.cc).
#pragma once

namespace sim {

// Whether the block moves find SSE on (BlockMoveSseIsOn): yes unless a test says
// otherwise, to run the moves a processor without SSE takes. Set it back after.
void SetBlockMoveSse(bool On);

}  // namespace sim
