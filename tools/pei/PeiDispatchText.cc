// peims and volumes: the volumes in the order the dispatcher searches them, and
// under each its PEIM files (peims) or all its files (volumes).
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/image/volume/RuleText.h"
#include "tools/pei/PeiWords.h"

namespace peihost {

namespace {

std::string Terms(const DepexVerdict &Depex, const PeiNaming &Naming) {
  std::string Text;
  for (const DepexTerm &Term : Depex.Blocking) {
    if (!Text.empty()) Text += "; ";
    if (Term.Literal)
      Text += Term.Installed ? "TRUE where NOT wants it false" : "FALSE";
    else
      Text += "PPI " + GuidFormat(Term.Guid) +
              (Naming.Names.NameOf(Term.Guid) ? std::string(" ") + Naming.Names.NameOf(Term.Guid)
                                              : "") +
              (Term.Installed ? " is installed (NOT wants it absent)" : " is not installed");
  }
  return Text + " (it needs " + Depex.Infix + ")";
}

std::string Why(const PeiPeim &Peim, const PeiNaming &Naming) {
  const PeiSections &Sections = Peim.File.Sections;
  switch (Peim.Why) {
    case PeiPeimWhy::NONE:
      return "";
    case PeiPeimWhy::DEPEX_NOT_MET:
      return "its dependency does not hold: " + Terms(Peim.Depex, Naming);
    case PeiPeimWhy::DEPEX_INVALID:
      return "its dependency expression is invalid: " +
             (Peim.Depex.Words.Problem.empty() ? std::string("the core could not evaluate it")
                                               : Peim.Depex.Words.Problem);
    case PeiPeimWhy::SECTIONS_DAMAGED:
      return "its image is damaged: the section at offset " + HexText(Sections.DamageOffset) +
             " of its sections: " + RuleSectionText(Sections.Damage) +
             ", which hides its dependency section";
    case PeiPeimWhy::IMAGE_DAMAGED:
      if (Sections.Damage != FvSectionSound)
        return "its image is damaged: the section at offset " + HexText(Sections.DamageOffset) +
               " of its sections: " + RuleSectionText(Sections.Damage);
      return std::string("its image is damaged: the ") +
             (Sections.ImageType == EFI_SECTION_TE ? "TE" : "PE32") +
             " headers do not lie inside their section";
    case PeiPeimWhy::NO_IMAGE:
      return "it has no PE32 or TE section, and no FV file loader PPI is installed";
    case PeiPeimWhy::LOADER:
      return "it has no PE32 or TE section: the FV file loader PPI decides";
    case PeiPeimWhy::LOADER_FAILED:
      return "the FV file loader PPI answered status " + HexText(Peim.Status, 8);
  }
  return "";
}

std::string VolumeLine(const PeiDispatch &Dispatch, const PeiDispatchVolume &Use) {
  const PeiVolume &Volume = Use.Volume;
  std::string Line = "volume " + HexText(Volume.Address, 8);
  if (Volume.Check == FvVolumeUsable) Line += ", " + HexText(Volume.Length) + " bytes";
  if (Use.Boot)
    Line += ", the boot volume";
  else if (Use.Recorded)
    Line += ", reported by the Find-FV PPI in this pass";
  else if (Use.KnownToCore)
    Line += ", being searched";
  else
    Line += Dispatch.Over ? ", never reported to the core"
                          : ", not reported to the core in this pass (yet)";
  if (Volume.Check != FvVolumeUsable)
    return Line + ": the core refuses it: " + RuleVolumeText(Volume.Check);
  if (Volume.SearchComplete()) return Line + ": its file search meets every file";
  return Line + ": its file search ends early " + PeiSearchEndText(Volume.End) +
         "; the files after it are never searched";
}

}  // namespace

std::string PeiPeimStateText(const PeiDispatch &Dispatch, const PeiPeim &Peim,
                             const PeiNaming &Naming) {
  const std::string Reason = Why(Peim, Naming);
  switch (Peim.State) {
    case PeiPeimState::RAN:
      return "ran";
    case PeiPeimState::REFUSED:
      return "refused by the security PPI: marked as run, never called";
    case PeiPeimState::CURRENT:
      return "the dispatcher's current PEIM: being dispatched now";
    case PeiPeimState::PASSED_OVER:
      if (Reason.empty())
        return Dispatch.Over ? "did not run: its dependency held only after the last pass"
                             : "passed over, but its dependency holds now: the next pass runs it";
      return (Dispatch.Over ? "will not run: " : "passed over: ") + Reason;
    case PeiPeimState::NOT_YET:
      break;
  }
  if (Dispatch.Over) return "never met by the dispatcher" + (Reason.empty() ? "" : ": " + Reason);
  if (!Dispatch.Started)
    return "not yet dispatched (dispatch has not started)" +
           (Reason.empty() ? std::string() : "; " + Reason);
  return "not yet dispatched" + (Reason.empty() ? std::string("; it can run when its turn comes")
                                                : "; when its turn comes: " + Reason);
}

std::string PeiPeimsText(const PeiDispatch &Dispatch, const PeiNaming &Naming) {
  std::string Text = "dispatch: ";
  if (!Dispatch.Started)
    Text += "not started yet";
  else if (Dispatch.Over)
    Text += "over: the core has gone on to the hand-off";
  else if (const PeiPeim *Current = Dispatch.Current())
    Text += "in progress at " + Naming.File(Current->File) +
            (Current->Ordinal ? " (ordinal " + std::to_string(*Current->Ordinal) + ")" : "");
  else
    Text += "in progress";
  Text += Dispatch.MemoryInstalled ? "; permanent memory installed" : "; before permanent memory";
  if (Dispatch.Record && Dispatch.Record->FilesBeyondMap)
    Text += "; " + std::to_string(Dispatch.Record->FilesBeyondMap) +
            " PEIM files past the run map's 64, which never run";
  Text += "\n";
  for (size_t Index = 0; Index < Dispatch.Volumes.size(); Index++) {
    Text += VolumeLine(Dispatch, Dispatch.Volumes[Index]) + "\n";
    for (const PeiPeim &Peim : Dispatch.Peims) {
      if (Peim.Volume != Index) continue;
      const std::string Ordinal = Peim.Ordinal ? std::to_string(*Peim.Ordinal) : "-";
      std::string Name = Naming.File(Peim.File);
      Name.resize(std::max<size_t>(Name.size(), 14), ' ');
      Text += "  " + std::string(Ordinal.size() < 2 ? 2 - Ordinal.size() : 0, ' ') + Ordinal + " " +
              Name + " " + PeiPeimStateText(Dispatch, Peim, Naming) + "\n";
    }
  }
  return Text;
}

std::string PeiVolumesText(const PeiDispatch &Dispatch, const PeiNaming &Naming) {
  std::string Text;
  for (const PeiDispatchVolume &Use : Dispatch.Volumes) {
    Text += VolumeLine(Dispatch, Use) + "\n";
    for (const PeiFile &File : Use.Volume.Files) {
      if (File.Check == FvFileErased) {
        Text += "  " + HexText(File.Offset, 8) + " erased space: the volume's files end here\n";
        continue;
      }
      if (File.Check == FvFileComplete && File.Type == EFI_FV_FILETYPE_FFS_PAD) {
        Text += "  " + HexText(File.Offset, 8) + " pad file, " + HexText(File.Size) + " bytes\n";
        continue;
      }
      std::string Line = "  " + HexText(File.Offset, 8) + " " + GuidFormat(File.Name);
      if (const char *Name = Naming.Names.NameOf(File.Name)) Line += " " + std::string(Name);
      Line += ", type " + HexText(File.Type, 2) + ", " + HexText(File.Size) + " bytes";
      if (File.Check != FvFileComplete) Line += std::string(": ") + RuleFileEndText(File.Check);
      if (File.Runnable() && File.Sections.Image == PeiSearch::FOUND && File.Sections.HeadersInside)
        Line += ", entry " + HexText(File.Sections.Entry, 8);
      Text += Line + "\n";
    }
  }
  return Text;
}

}  // namespace peihost
