#include "support/Math64.h"

// 64-bit values are handled as two 32-bit halves throughout, so that the compiler
// never calls a 64-bit helper from its own runtime library: the image has none.
namespace {

constexpr UINT32 Low(UINT64 Value) { return static_cast<UINT32>(Value); }
constexpr UINT32 High(UINT64 Value) { return static_cast<UINT32>(Value >> 32); }
constexpr UINT64 Join(UINT32 HighHalf, UINT32 LowHalf) {
  return (static_cast<UINT64>(HighHalf) << 32) | LowHalf;
}

}  // namespace

extern "C" UINT64 ShiftLeft64(UINT64 Value, UINT32 Count) {
  Count &= 63;
  if (Count == 0) {
    return Value;
  }
  if (Count >= 32) {
    return Join(Low(Value) << (Count - 32), 0);
  }
  return Join((High(Value) << Count) | (Low(Value) >> (32 - Count)), Low(Value) << Count);
}

extern "C" UINT64 ShiftRight64(UINT64 Value, UINT32 Count) {
  Count &= 63;
  if (Count == 0) {
    return Value;
  }
  if (Count >= 32) {
    return Join(0, High(Value) >> (Count - 32));
  }
  return Join(High(Value) >> Count, (Low(Value) >> Count) | (High(Value) << (32 - Count)));
}

extern "C" UINT64 Multiply64x32(UINT64 Value, UINT32 Multiplier) {
  UINT64 Product = static_cast<UINT64>(Low(Value)) * Multiplier;
  return Join(High(Product) + High(Value) * Multiplier, Low(Product));
}

// The second step divides the 64-bit number (Remainder : LowHalf) whose quotient
// fits in 32 bits, because Remainder is below Divisor. It is done as a long
// division one bit at a time: exact, and free of the 64-bit division helper.
extern "C" UINT64 Divide64x32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  UINT32 QuotientHigh = High(Dividend) / Divisor;
  UINT32 Rest = High(Dividend) % Divisor;
  UINT32 LowHalf = Low(Dividend);
  UINT32 QuotientLow = 0;
  for (int Bit = 31; Bit >= 0; Bit--) {
    // Rest < Divisor, so doubling it may carry out of 32 bits; the carry means
    // the partial value is certainly at least Divisor, and the wrapped
    // subtraction below still gives the right 32-bit rest.
    UINT32 Carry = Rest >> 31;
    Rest = (Rest << 1) | ((LowHalf >> Bit) & 1);
    QuotientLow <<= 1;
    if (Carry != 0 || Rest >= Divisor) {
      Rest -= Divisor;
      QuotientLow |= 1;
    }
  }
  if (Remainder != nullptr) {
    *Remainder = Rest;
  }
  return Join(QuotientHigh, QuotientLow);
}

extern "C" UINT16 ByteSwap16(UINT16 Value) {
  return static_cast<UINT16>((Value << 8) | (Value >> 8));
}
