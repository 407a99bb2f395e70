// peihost perf: a picture of the boot from its performance records, with the time
// the machine spent stopped in the agent taken out of the phases and PEIMs. The
// records come from a boot it follows (--image, or a LINE with --resume), from a
// log peihost log wrote (--log), or from the machine held at a stop (a LINE).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/board/BoardDescription.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/QemuRunEnd.h"
#include "tools/perf/PerfEvents.h"
#include "tools/perf/PerfMachine.h"
#include "tools/perf/PerfRender.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

namespace {

// QEMU exits right after the line closes at the end of its run.
constexpr Milliseconds RUN_END_WAIT = std::chrono::seconds(10);

// A directory or device does not count, a symbolic link to a regular file does. Any failure of
// stat reads as no file.
bool FileExists(const std::string &Path) {
  struct stat Status;
  return stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode);
}

// The image whose modules name the PEIMs, or "" when there is none to read.
std::string NamesImage(const Options &Given) {
  // Paths the user gave are returned untested, so that a wrong one comes up when it is read. Only
  // the build's default is tested first, since its absence just means that no image supplies
  // names.
  if (Given.Has("names")) return Given.Values.at("names");
  if (Given.Has("image")) return Given.Values.at("image");
  const std::string Built = PEIHOST_BUILD_DIR "/" + BoardOfBuild().ImageName;
  return FileExists(Built) ? Built : "";
}

void Write(const std::string &Path, const std::string &Text) {
  FileWrite(Path, Bytes(Text.begin(), Text.end()));
}

}  // namespace

void CommandPerfDeclare(OptionsDeclaration &Line) {
  Line.About(
          "the performance records as a table, an SVG timeline and a trace-event file, the "
          "time stopped in the agent drawn apart and taken out of the phases and PEIMs")
      .Value("svg", "FILE", "write the timeline to FILE (the table goes to standard output)")
      .Value("trace", "FILE",
             "write a trace-event file to FILE (Perfetto, the browser's tracing view)")
      .Value("names", "IMAGE",
             "take the PEIMs' names from IMAGE (default: --image's, else "
             "the build's)")
      .Value("ticks-per-ms", "N",
             "the time-stamp counter's rate, in place of the hand-off report's (at a stop "
             "under QEMU, where the counter cannot be read, there is none)")
      .Value("reply-timeout", "SECONDS", REMOTE_REPLY_TIMEOUT_HELP)
      .Value("run-limit", "SECONDS", "the longest the machine may run between two stops (120)");
  MachineLineDeclare(Line);
  Line.Value("log", "FILE", "read a file that peihost log wrote")
      .Flag("resume",
            "follow the boot on LINE, resuming at every stop (a LINE alone is read "
            "at the stop the machine is held at, and left held)")
      .Operands("(--image IMAGE | --log FILE | [--resume] LINE)",
                "--image boots IMAGE in QEMU and follows the boot to its hand-off report, "
                "resuming at every stop");
}

// Gathers the evidence from one of three sources, then renders it the same way for all. The status
// is 1 when there are no records, unless the machine was read at a stop; otherwise it is what
// QEMU's end gave, or 0.
int CommandPerf(const Options &Given) {
  const bool FromLog = Given.Has("log");
  // Also guarantees that Operands[0] exists later on, where a source that is neither a log nor an
  // image is named by it.
  if (!FromLog && !Given.Has("image") && Given.Operands.empty())
    throw UsageError("a source is needed: --image IMAGE, --log FILE or a LINE");
  if (FromLog) {
    if (Given.Has("image")) throw UsageError("--log and --image are two sources: give one");
    // With --log the line checks are skipped, so a stray LINE has to be refused here.
    Given.AtMostOperands(0);
  } else {
    MachineLineCheck(Given);
  }
  if (Given.Flag("resume") && (FromLog || Given.Has("image")))
    throw UsageError("--resume follows a LINE; --image always follows the boot it starts");

  PerfMachineSettings Settings;
  // The default offered is the value Settings already holds, turned into whole seconds, so the
  // number is kept in one place.
  Settings.ReplyTimeout = std::chrono::seconds(Given.WholeSeconds(
      "reply-timeout",
      (unsigned)std::chrono::duration_cast<std::chrono::seconds>(Settings.ReplyTimeout).count()));
  Settings.RunLimit = std::chrono::seconds(Given.WholeSeconds(
      "run-limit",
      (unsigned)std::chrono::duration_cast<std::chrono::seconds>(Settings.RunLimit).count()));

  std::optional<uint32_t> Rate;
  if (Given.Has("ticks-per-ms")) {
    const std::string &Text = Given.Values.at("ticks-per-ms");
    char *End = nullptr;
    const unsigned long long Value = std::strtoull(Text.c_str(), &End, 10);
    // strtoull accepts a minus sign and wraps: "-18446744073709551615" would come out as 1, hence
    // the look at the first character. A number too large for it gives the greatest value of the
    // type, which the upper limit refuses.
    if (End == Text.c_str() || *End || Text[0] == '-' || Value == 0 || Value > UINT32_MAX)
      throw UsageError("--ticks-per-ms '" + Text + "' is not a rate");
    Rate = (uint32_t)Value;
  }

  PerfEvidence Evidence;
  std::string Source;
  int Status = 0;
  bool AtStop = false;
  if (FromLog) {
    // Kept in a variable because the string_view handed to PerfLogRead points into these bytes.
    const Bytes Log = FileRead(Given.Values.at("log"));
    Evidence =
        PerfEvidenceFromEvents(PerfLogRead(std::string_view((const char *)Log.data(), Log.size())));
    Source = FileBaseName(Given.Values.at("log"));
  } else {
    // Lives only in this block: everything after it works from Evidence, without the machine.
    MachineLine Machine(Given);
    QemuMachine *Qemu = Machine.Qemu();
    // A machine in QEMU is followed even without --resume, as its boot starts here. A LINE without
    // --resume is read where it stands.
    const bool Follow = Qemu || Given.Flag("resume");
    AtStop = !Follow;
    Evidence =
        Follow ? PerfFollow(Machine.Line(), Settings) : PerfReadAtStop(Machine.Line(), Settings);
    Source = Qemu ? FileBaseName(Given.Values.at("image")) + " booted in QEMU"
                  : Given.Operands[0] + (Follow ? "" : " at a stop");
    if (Qemu) {
      std::optional<int> Ended = Qemu->Wait(RUN_END_WAIT);
      // A QEMU that does not exit in time makes the status 1, but the evidence already gathered is
      // still drawn.
      Status = Ended ? QemuRunEndReport("perf", *Qemu, *Ended) : 1;
      if (!Ended) {
        Qemu->Stop();
        std::fputs("peihost perf: QEMU did not end its run; stopped\n", stderr);
      }
    }
  }

  // Has to come before PerfBootMake, which works from the evidence as it then stands. The given
  // rate replaces one the source supplied.
  if (Rate) {
    Evidence.TicksPerMs = *Rate;
    Evidence.RateSource = "given with --ticks-per-ms";
    Evidence.RateGiven = true;
  }
  PerfBoot Boot = PerfBootMake(Evidence);
  const std::string Names = NamesImage(Given);
  // The names go into the records before the layout is made from them, so the table, the SVG and
  // the trace all show the same ones.
  if (!Names.empty()) PerfNameRecords(Boot.Records, PerfModuleNamesFromImage(FileRead(Names)));
  const PerfLayout Layout = PerfLayoutMake(Boot);
  std::fputs(PerfTableText(Layout).c_str(), stdout);
  // Pushes the table out before any file is written, so it is there even if the drawing below
  // fails.
  std::fflush(stdout);
  if (Given.Has("svg") || Given.Has("trace")) {
    // An error only when a drawing was asked for; the table alone may be empty, and the status
    // then tells.
    if (Layout.Rows.empty()) throw ToolError("no performance records to draw");
    if (Given.Has("svg")) Write(Given.Values.at("svg"), PerfSvg(Layout, "peihost perf: " + Source));
    if (Given.Has("trace")) Write(Given.Values.at("trace"), PerfTraceJson(Layout));
  }
  // A stop before the core's first mark has no records yet; a whole boot without
  // them did not reach its report.
  return Layout.Rows.empty() && !AtStop ? 1 : Status;
}

}  // namespace peihost
