// DebugFeatureFlags: the default the chipset decides, and what the flags switch at
// start-up.
#include "agent/core/DebugAgent.h"
#include "platform/LpcBridge.h"
#include "platform/Mmio.h"
#include "platform/PciConfig.h"
#include "platform/Processor.h"
#include "platform/chipset/Smc.h"

extern "C" {

UINT32 DebugFeatureFlagsDefault(VOID) {
  const UINT32 Identity = PciConfigRead32(LpcBridgeRegister(0x00));
  const UINT8 Revision = PciConfigRead8(LpcBridgeRegister(0x08));
  if ((Identity & DEBUG_FEATURE_CHIPSET_ID_BITS) == DEBUG_FEATURE_CHIPSET_ID_BITS &&
      Revision != 0) {
    return DEBUG_FEATURE_DEFAULT_CHIPSET;
  }
  return DEBUG_FEATURE_DEFAULT;
}

VOID ApplyDebugFeatureFlags(UINT32 Flags) {
  CPUID_RESULT Cpuid;
  AsmCpuid(1, &Cpuid);
  if ((Cpuid.Ecx & CPUID_1_ECX_SILICON_DEBUG) != 0) {
    const UINT64 Interface = AsmReadMsr64(MSR_DEBUG_INTERFACE);
    if ((Interface & DEBUG_INTERFACE_LOCK) == 0) {
      UINT32 Low = (UINT32)Interface & ~(UINT32)DEBUG_INTERFACE_ENABLE;
      if ((Flags & DEBUG_FEATURE_SILICON_DEBUG) != 0) {
        Low |= (UINT32)DEBUG_INTERFACE_ENABLE;
      }
      AsmWriteMsr64(MSR_DEBUG_INTERFACE, Low, (UINT32)(Interface >> 32));
    }
  }

  const UINT16 Register = MmioRead16(CHIPSET_REGISTER_ADDRESS);
  if (Register != 0xFFFF) {
    const UINT16 Wanted = (Flags & DEBUG_FEATURE_CHIPSET_BIT) != 0 ? 1 : 0;
    MmioWrite16(CHIPSET_REGISTER_ADDRESS, (UINT16)((Register & ~1u) | Wanted));
    if ((MmioRead16(CHIPSET_REGISTER_ADDRESS) & 1) != Wanted) {
      CpuBreakpoint();
    }
  }

  if ((Flags & DEBUG_FEATURE_SMC_NACK) != 0) {
    const UINT8 Nack = SMC_NACK_VALUE;
    SmcWriteKey(SMC_KEY_NACK, 1, &Nack);
  }
}

BOOLEAN DebugFeatureFlagsTest(const DEBUG_AGENT_CONTEXT *Context, UINT32 Mask) {
  return (Context->DebugFeatureFlags & Mask) == Mask;
}

}  // extern "C"
