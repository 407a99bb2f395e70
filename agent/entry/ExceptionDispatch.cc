// The portable side of the exception entry: what the common entry calls with the
// saved record, and the handling of an exception once the record is in place.
#include "agent/entry/ExceptionDispatch.h"

#include "agent/core/DebugAgent.h"
#include "agent/core/ExceptionControl.h"
#include "agent/entry/ExceptionStubs.h"
#include "console/prompt/Console.h"
#include "platform/JumpBuffer.h"
#include "remote/RemoteNotify.h"
#include "support/BaseMemory.h"

namespace {

// The caller's stack at INT 0x21: the return address, then the function number
// and five arguments.
constexpr UINT32 SERVICE_ARGUMENTS = 6;

// The exception a service call interrupted, kept in its own saved record's
// FxSaveState (reserved room the entry never writes or loads), so that a fault
// that abandons the service call can still put the console's record back.
struct OUTER_RECORD {
  UINT32 Vector;
  VOID *SystemContext;
};
static_assert(sizeof(OUTER_RECORD) <= sizeof(EFI_SYSTEM_CONTEXT_IA32::FxSaveState));

OUTER_RECORD *OuterOf(VOID *ServiceContext) {
  return reinterpret_cast<OUTER_RECORD *>(
      static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(ServiceContext)->FxSaveState);
}

// Undoes the service calls between the fault and the exception being handled.
VOID UnwindServiceCalls(EXCEPTION_RECORD *Record) {
  while (Record->SystemContext != nullptr && Record->Vector == AGENT_SERVICE_VECTOR) {
    const OUTER_RECORD Outer = *OuterOf(Record->SystemContext);
    Record->Vector = Outer.Vector;
    Record->SystemContext = Outer.SystemContext;
  }
}

// The code that issued this INT 0x21 was being single-stepped: TF is in the EFLAGS
// the processor pushed. The gate cleared it for the service and the record's
// EFLAGS never had it, so resuming would run on without the trap.
BOOLEAN ServiceCallWasStepped(const EFI_SYSTEM_CONTEXT_IA32 *Saved) {
  return (InterruptFrameOf(Saved)->Eflags & EFLAGS_TF) != 0;
}

// The step over the INT 0x21 ends at the instruction after it, where the saved EIP
// already points: the stop is the single-step trap that instruction would have
// raised, BS in DR6, handled as any other.
VOID StopAfterSteppedServiceCall(DEBUG_AGENT_CONTEXT *Context, EXCEPTION_RECORD *Record) {
  auto *Saved = static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
  Saved->Dr6 |= DR6_BS;
  Record->Vector = EXCEPTION_VECTOR_DEBUG;
  ExceptionHandler(Context, EXCEPTION_VECTOR_DEBUG);
  FillMem(&DebugAgentBlockOf(Context)->RecoveryPoint,
          sizeof(DebugAgentBlockOf(Context)->RecoveryPoint), 0);
}

}  // namespace

extern "C" {

VOID EFIAPI ExceptionDispatch(EFI_SYSTEM_CONTEXT_IA32 *SystemContext, UINT32 Vector) {
  DEBUG_AGENT_CONTEXT *Context = DebugAgentGetContext();
  DEBUG_AGENT_BLOCK *Block = DebugAgentBlockOf(Context);
  EXCEPTION_RECORD *Record = &Block->ExceptionRecord;
  DropEntryWatchHits(SystemContext);

  if (Record->SystemContext != nullptr && Vector != AGENT_SERVICE_VECTOR) {
    // A fault while the agent handles another: back to the console's recovery
    // point, abandoning the inner handling. Before any console has set one for
    // this exception there is nowhere to go back to, and the fault is handled
    // as an exception of its own.
    if (Block->RecoveryPoint.Eip != 0) {
      UnwindServiceCalls(Record);
      LongJump(DebugAgentRecoveryPoint(Block), 1);
    }
  } else if (Record->SystemContext == nullptr) {
    // A recovery point left by an earlier exception's console lies in a frame
    // that has returned.
    FillMem(&Block->RecoveryPoint, sizeof(Block->RecoveryPoint), 0);
  }

  const UINT32 OuterVector = Record->Vector;
  VOID *const OuterContext = Record->SystemContext;
  Record->Vector = Vector;
  Record->SystemContext = SystemContext;

  if (Vector == AGENT_SERVICE_VECTOR) {
    *OuterOf(SystemContext) = {OuterVector, OuterContext};
    const UINT32 *Stack = reinterpret_cast<const UINT32 *>((UINTN)SystemContext->Esp);
    UINT32 Arguments[SERVICE_ARGUMENTS];
    for (UINT32 Index = 0; Index < SERVICE_ARGUMENTS; Index++) {
      Arguments[Index] = Stack[1 + Index];
    }
    SystemContext->Eax = AgentService(SystemContext, Vector, Arguments[0], Arguments[1],
                                      Arguments[2], Arguments[3], Arguments[4], Arguments[5]);
    if (OuterContext == nullptr && ServiceCallWasStepped(SystemContext)) {
      StopAfterSteppedServiceCall(Context, Record);
    }
  } else {
    ExceptionHandler(Context, Vector);
    SetResumeFlag(SystemContext, Vector);
    // The console that set the recovery point has returned, and its frame with
    // it. An outer handling still in progress had none (a live one would have
    // been jumped to above), so it has none again.
    FillMem(&Block->RecoveryPoint, sizeof(Block->RecoveryPoint), 0);
  }

  Record->Vector = OuterVector;
  Record->SystemContext = OuterContext;
}

VOID ExceptionHandler(DEBUG_AGENT_CONTEXT *Context, UINT32 Vector) {
  DEBUG_AGENT_BLOCK *Block = DebugAgentBlockOf(Context);
  if (Port80WatchFilter(&Block->ExceptionRecord, Context->Port80Command, Context->Port80Watch,
                        Context->Port80BreakValue) == 0) {
    return;
  }
  if (Context->RemoteState.HostAttached != 0) {
    RemoteNotifyException(&Context->RemoteState, Vector);
  }
  ConsoleRun(Context);
}

}  // extern "C"
