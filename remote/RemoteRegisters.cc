// Register groups, read and written in the saved context of the stop. Each group
// is a list of fields at the offsets of one of the two published layouts; the
// agent does not ask which layout the record has, but it never reaches past the
// record it has (a group whose fields lie beyond it is unsupported), so a host
// that picks the wrong group cannot read or overwrite the interrupted stack.
#include "SystemContext.h"
#include "remote/RemoteHandlers.h"

namespace {

enum REGISTER_SOURCE : UINT8 {
  FROM_RECORD,  // Width bytes at Offset of the saved record
  ALWAYS_ZERO,
  STOP_VECTOR,  // the vector of the exception record
};

struct REGISTER_FIELD {
  UINT16 Offset;
  UINT8 Width;  // 4 or 8
  REGISTER_SOURCE Source;
};

struct REGISTER_GROUP {
  UINT32 Number;
  const REGISTER_FIELD *Fields;
  UINT32 FieldCount;
  UINT32 ZeroBytes;  // the floating-point groups: this many zeros, no fields
  BOOLEAN Writable;
};

#define IA32(Field) \
  { offsetof(EFI_SYSTEM_CONTEXT_IA32, Field), 4, FROM_RECORD }
#define X64(Field) \
  { offsetof(EFI_SYSTEM_CONTEXT_X64, Field), 8, FROM_RECORD }

constexpr REGISTER_FIELD Ia32General[] = {
    IA32(Eax), IA32(Ebx),    IA32(Ecx), IA32(Edx), IA32(Edi), IA32(Esi), IA32(Ebp), IA32(Esp),
    IA32(Ss),  IA32(Eflags), IA32(Eip), IA32(Cs),  IA32(Ds),  IA32(Es),  IA32(Fs),  IA32(Gs),
};
constexpr REGISTER_FIELD Ia32Exception[] = {
    {0, 4, STOP_VECTOR},
    IA32(ExceptionData),
    IA32(Cr2),
};
constexpr REGISTER_FIELD Ia32Debug[] = {
    IA32(Dr0),           IA32(Dr1),           IA32(Dr2), IA32(Dr3),
    {0, 4, ALWAYS_ZERO}, {0, 4, ALWAYS_ZERO}, IA32(Dr6), IA32(Dr7),
};
constexpr REGISTER_FIELD X64General[] = {
    X64(Rax), X64(Rbx), X64(Rcx), X64(Rdx),    X64(Rdi), X64(Rsi), X64(Rbp),
    X64(Rsp), X64(R8),  X64(R9),  X64(R10),    X64(R11), X64(R12), X64(R13),
    X64(R14), X64(R15), X64(Rip), X64(Rflags), X64(Cs),  X64(Fs),  X64(Gs),
};
constexpr REGISTER_FIELD X64Exception[] = {
    {0, 4, STOP_VECTOR},
    {offsetof(EFI_SYSTEM_CONTEXT_X64, ExceptionData), 4, FROM_RECORD},
    X64(Cr2),
};
constexpr REGISTER_FIELD X64Debug[] = {
    X64(Dr0), X64(Dr1), X64(Dr2), X64(Dr3), {0, 8, ALWAYS_ZERO}, {0, 8, ALWAYS_ZERO},
    X64(Dr6), X64(Dr7),
};

#undef IA32
#undef X64

template <UINT32 N>
constexpr REGISTER_GROUP Fields(UINT32 Number, const REGISTER_FIELD (&List)[N], BOOLEAN Writable) {
  return {Number, List, N, 0, Writable};
}

constexpr REGISTER_GROUP Groups[] = {
    Fields(REMOTE_GROUP_IA32_GENERAL, Ia32General, TRUE),
    {REMOTE_GROUP_IA32_FLOAT, nullptr, 0, REMOTE_FLOAT_GROUP_BYTES, TRUE},
    Fields(REMOTE_GROUP_IA32_EXCEPTION, Ia32Exception, FALSE),
    Fields(REMOTE_GROUP_X64_GENERAL, X64General, TRUE),
    {REMOTE_GROUP_X64_FLOAT, nullptr, 0, REMOTE_FLOAT_GROUP_BYTES, TRUE},
    Fields(REMOTE_GROUP_X64_EXCEPTION, X64Exception, FALSE),
    Fields(REMOTE_GROUP_IA32_DEBUG, Ia32Debug, FALSE),
    Fields(REMOTE_GROUP_X64_DEBUG, X64Debug, FALSE),
};

constexpr UINT32 MAX_GROUP_FIELDS = sizeof(X64General) / sizeof(X64General[0]);

const REGISTER_GROUP *FindGroup(UINT32 Number) {
  for (const REGISTER_GROUP &Group : Groups) {
    if (Group.Number == Number) {
      return &Group;
    }
  }
  return nullptr;
}

UINT32 GroupDataBytes(const REGISTER_GROUP *Group) {
  UINT32 Bytes = Group->ZeroBytes;
  for (UINT32 Index = 0; Index < Group->FieldCount; Index++) {
    Bytes += Group->Fields[Index].Width;
  }
  return Bytes;
}

// TRUE when every field of the group the record supplies lies inside the saved
// record: never for a layout the agent does not know or when nothing is stopped,
// always for the groups that have no such fields.
BOOLEAN GroupFits(const EXCEPTION_RECORD *Record, const REGISTER_GROUP *Group) {
  UINT32 RecordSize = 0;
  if (Record->SystemContext != nullptr) {
    if (Record->Architecture == EXCEPTION_ARCHITECTURE_IA32) {
      RecordSize = sizeof(EFI_SYSTEM_CONTEXT_IA32);
    } else if (Record->Architecture == EXCEPTION_ARCHITECTURE_X64) {
      RecordSize = sizeof(EFI_SYSTEM_CONTEXT_X64);
    }
  }
  for (UINT32 Index = 0; Index < Group->FieldCount; Index++) {
    const REGISTER_FIELD &Field = Group->Fields[Index];
    if (Field.Source == FROM_RECORD && (UINT32)Field.Offset + Field.Width > RecordSize) {
      return FALSE;
    }
  }
  return TRUE;
}

UINT8 *SavedBytes(const EXCEPTION_RECORD *Record) {
  return static_cast<UINT8 *>(Record->SystemContext);
}

UINT64 FieldValue(const EXCEPTION_RECORD *Record, const UINT8 *Saved, const REGISTER_FIELD &Field) {
  switch (Field.Source) {
    case STOP_VECTOR:
      return Record->Vector;
    case ALWAYS_ZERO:
      return 0;
    default: {
      UINT64 Value = 0;
      for (UINT32 Index = 0; Index < Field.Width; Index++) {
        Value |= (UINT64)Saved[Field.Offset + Index] << (8 * Index);
      }
      return Value;
    }
  }
}

VOID StoreField(UINT8 *Saved, const REGISTER_FIELD &Field, UINT64 Value) {
  for (UINT32 Index = 0; Index < Field.Width; Index++) {
    Saved[Field.Offset + Index] = (UINT8)(Value >> (8 * Index));
  }
}

BOOLEAN ReadField(PACKET_READER *Reader, UINT32 Width, UINT64 *Value) {
  if (Width == 8) {
    return PacketReadU64(Reader, Value);
  }
  UINT32 Word;
  if (!PacketReadU32(Reader, &Word)) {
    return FALSE;
  }
  *Value = Word;
  return TRUE;
}

}  // namespace

extern "C" {

VOID RemoteReadRegisters(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Ignored;
  UINT32 Number;
  if (!PacketReadU32(Reader, &Ignored) || !PacketReadU32(Reader, &Number) ||
      !PacketReadEnd(Reader)) {
    return;
  }
  const EXCEPTION_RECORD *Record = RemoteExceptionRecord(State);
  const REGISTER_GROUP *Group = FindGroup(Number);
  if (Group == nullptr || !GroupFits(Record, Group)) {
    RemoteReplyStatus(State, REMOTE_STATUS_UNSUPPORTED);
    return;
  }
  RemoteReplyBegin(State, 4 + GroupDataBytes(Group));
  PacketWriteU32(REMOTE_STATUS_DONE);
  for (UINT32 Index = 0; Index < Group->FieldCount; Index++) {
    const REGISTER_FIELD &Field = Group->Fields[Index];
    UINT64 Value = FieldValue(Record, SavedBytes(Record), Field);
    if (Field.Width == 8) {
      PacketWriteU64(Value);
    } else {
      PacketWriteU32((UINT32)Value);
    }
  }
  for (UINT32 Index = 0; Index < Group->ZeroBytes; Index++) {
    PacketWriteByte(0);
  }
  PacketSendEnd(State);
}

// The values are taken in full, with the end byte, before any is stored: a request
// cut short leaves every register as it was. Locked, or a group that does not fit
// the record, the values are read and dropped so the line stays in step.
VOID RemoteWriteRegisters(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Ignored;
  UINT32 Number;
  if (!PacketReadU32(Reader, &Ignored) || !PacketReadU32(Reader, &Number)) {
    return;
  }
  const REGISTER_GROUP *Group = FindGroup(Number);
  if (Group == nullptr || !Group->Writable) {
    return;
  }
  UINT64 Values[MAX_GROUP_FIELDS];
  for (UINT32 Index = 0; Index < Group->FieldCount; Index++) {
    if (!ReadField(Reader, Group->Fields[Index].Width, &Values[Index])) {
      return;
    }
  }
  for (UINT32 Index = 0; Index < Group->ZeroBytes; Index++) {
    UINT8 Dropped;
    if (!PacketReadByte(Reader, &Dropped)) {
      return;
    }
  }
  if (!PacketReadEnd(Reader)) {
    return;
  }
  if (!DebugAccessIsAllowed(RemoteContextOf(State))) {
    RemoteReplyStatus(State, REMOTE_STATUS_REFUSED);
    return;
  }
  EXCEPTION_RECORD *Record = RemoteExceptionRecord(State);
  if (!GroupFits(Record, Group)) {
    RemoteReplyStatus(State, REMOTE_STATUS_UNSUPPORTED);
    return;
  }
  for (UINT32 Index = 0; Index < Group->FieldCount; Index++) {
    StoreField(SavedBytes(Record), Group->Fields[Index], Values[Index]);
  }
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

}  // extern "C"
