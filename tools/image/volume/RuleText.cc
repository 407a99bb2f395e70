#include "tools/image/volume/RuleText.h"

namespace peihost {

const char *RuleVolumeText(FV_VOLUME_CHECK Check) {
  switch (Check) {
    case FvVolumeUsable:
      return "usable";
    case FvVolumeMisaligned:
      return "its header is not on an 8-byte boundary";
    case FvVolumeNoSignature:
      return "its header lacks the \"_FVH\" signature";
    case FvVolumeErasedLength:
      return "its length is erased (all one bits)";
    case FvVolumeHeaderLengthOdd:
      return "its header length is not a multiple of 8";
    case FvVolumeTooShort:
      return "its length is below the volume header's";
    case FvVolumePastAddressSpace:
      return "it reaches past 4 GiB";
  }
  return "unknown";
}

const char *RuleFileEndText(FV_FILE_CHECK Check) {
  switch (Check) {
    case FvFileComplete:
      return "complete";
    case FvFileDeleted:
      return "deleted";
    case FvFileHeaderInvalid:
      return "header invalid";
    case FvFileErased:
      return "erased space (no state bit)";
    case FvFileUnfinished:
      return "header not finished (state header-construction or header-valid)";
    case FvFileReservedState:
      return "reserved state bit 0x40 or 0x80";
    case FvFileBadChecksum:
      return "header checksum fails";
    case FvFileTooSmall:
      return "size below the 24-byte header";
    case FvFilePastVolume:
      return "reaches past the end of the volume";
  }
  return "unknown";
}

const char *RuleSectionText(FV_SECTION_CHECK Check) {
  switch (Check) {
    case FvSectionSound:
      return "sound";
    case FvSectionCutShort:
      return "header cut short by the file's end";
    case FvSectionZeroLength:
      return "size 0 (the core reports the assertion \"SectionLength != 0\")";
    case FvSectionTooSmall:
      return "size below the 4-byte section header";
    case FvSectionPastFile:
      return "reaches past the end of its file";
  }
  return "unknown";
}

const char *RuleCoreSearchText(FV_CORE_SEARCH Search) {
  switch (Search) {
    case FvCoreFound:
      return "found";
    case FvCoreNoFile:
      return "the file search ends before a PEI core file";
    case FvCoreNoTeSection:
      return "the PEI core file has no TE section before its end or a damaged section";
    case FvCoreTeCutShort:
      return "the PEI core's TE section is shorter than a TE header";
    case FvCoreNoTeSignature:
      return "the PEI core's TE header lacks the \"VZ\" signature";
    case FvCoreEntryOutside:
      return "the PEI core's entry lies outside its image";
  }
  return "unknown";
}

}  // namespace peihost
