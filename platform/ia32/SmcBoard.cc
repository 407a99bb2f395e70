// The image's answer to whether the board carries an SMC: the build setting
// PEI_SMC_PRESENT (off for q35, which has none).
#include "platform/SmcProtocol.h"

BOOLEAN SmcBoardPresent(VOID) { return PEI_SMC_PRESENT ? TRUE : FALSE; }
