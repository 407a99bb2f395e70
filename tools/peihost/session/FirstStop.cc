/*
 * Turns a stop of the agent into one line of words for the person at the console.
 * ConsoleExceptionLine reads the vector number out of a console line. FirstStopWords takes a
 * ConsoleStop, walks its frames past the breakpoint and assertion functions to the one that
 * explains the stop, and looks that function up in KNOWN_STOPS before it falls back to general
 * words. No state is kept between calls.
 */
#include "tools/peihost/session/FirstStop.h"

#include <cstring>

#include "tools/base/VectorNames.h"

namespace peihost {

namespace {

// The breakpoint instruction and the core's assertion around it: the stop is
// explained by the frame that called them.
constexpr const char *BREAKPOINT_FUNCTION = "CpuBreakpoint";
constexpr const char *ASSERT_FUNCTIONS[] = {"PeiCoreAssert", "PeiCoreAssertSite"};

// Stops every boot of a board meets, by the function the breakpoint was reached
// from: what stopped, and why it does.
struct KnownStop {
  const char *Caller;
  bool Assertion;
  std::string What, Why;
};

const KnownStop KNOWN_STOPS[] = {
    {"InitStatusCodeSupport", true, "the PEI core's assertion that the bus ratio is known",
     "under QEMU the processor gives no bus ratio (MSR 0xCE reads 0), so every boot stops here"},
    {"DebugAgentStart", false, "the start-up break that the handshake's p (--break) asked for",
     "the PEI core has not run yet"},
};

std::string PlaceWords(const std::optional<SymbolPlace> &Place) {
  return Place ? SymbolPlaceText(*Place) : "an address without symbols";
}

bool Named(const std::optional<SymbolPlace> &Place, const char *Function) {
  return Place && Place->Function == Function;
}

}  // namespace

std::optional<uint32_t> ConsoleExceptionLine(std::string_view Line) {
  constexpr std::string_view HEAD = "Exception ", TAIL = " occurred";
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  // Head and tail take 10 and 9 characters, so "Exception 3 occurred" with its 20 just passes.
  // Testing the size first also keeps the subtraction for the tail from wrapping below zero.
  if (Line.size() <= HEAD.size() + TAIL.size() || Line.substr(0, HEAD.size()) != HEAD ||
      Line.substr(Line.size() - TAIL.size()) != TAIL)
    return std::nullopt;
  const std::string_view Digits = Line.substr(HEAD.size(), Line.size() - HEAD.size() - TAIL.size());
  // At most three digits, so the stoul below can neither throw nor overflow; the largest number
  // let through is 999.
  if (Digits.size() > 3 || Digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return (uint32_t)std::stoul(std::string(Digits));
}

std::string FirstStopWords(const ConsoleStop &Stop) {
  const std::string Next = "; go resumes, Ctrl-] h lists the console's commands";
  if (!Stop.Vector) return "the agent holds the machine at its console" + Next;
  const uint32_t Vector = *Stop.Vector;
  const std::vector<std::optional<SymbolPlace>> &Frames = Stop.Frames;
  std::string Why;
  // A breakpoint without a back-trace has no caller to name and is told by its vector in the other
  // branch.
  if (Vector == VECTOR_BREAKPOINT && !Frames.empty()) {
    // The instruction in a function of its own is explained by its caller.
    size_t Caller = Named(Frames[0], BREAKPOINT_FUNCTION) ? 1 : 0;
    bool Assertion = false;
    // With the frames CpuBreakpoint, PeiCoreAssert, InitStatusCodeSupport the walk starts at 1,
    // notes the assertion there and stops at 2.
    for (; Caller < Frames.size(); Caller++) {
      bool InAssert = false;
      for (const char *Function : ASSERT_FUNCTIONS) InAssert |= Named(Frames[Caller], Function);
      if (!InAssert) break;
      Assertion = true;
    }
    // When every frame was skipped no place is left, and PlaceWords says "an address without
    // symbols".
    const std::optional<SymbolPlace> Where = Caller < Frames.size() ? Frames[Caller] : std::nullopt;
    // Both the function and the way it stopped must match: a plain breakpoint in
    // InitStatusCodeSupport gets the general words.
    for (const KnownStop &Known : KNOWN_STOPS)
      if (Where && Where->Function == Known.Caller && Known.Assertion == Assertion)
        Why = Known.What + " in " + PlaceWords(Where) + ": " + Known.Why;
    if (Why.empty())
      Why = std::string(Assertion ? "an assertion of the PEI core" : "a breakpoint instruction") +
            " in " + PlaceWords(Where);
  } else {
    Why = "exception " + std::to_string(Vector) + " (" + ProcessorVectorName(Vector) + ")";
    if (Vector == VECTOR_DEBUG) Why += ": a hardware breakpoint, a watchpoint or a single step";
    if (!Frames.empty()) Why += ", at " + PlaceWords(Frames[0]);
  }
  return "stopped at " + Why + Next;
}

}  // namespace peihost
