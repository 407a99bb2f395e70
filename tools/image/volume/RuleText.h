// The volume rules' verdicts (Foundation/Library/FwVol/FwVolRules.h) in words, for
// the builder's refusals and the inspector's reports.
#pragma once

#include "Foundation/Library/FwVol/FwVolRules.h"

namespace peihost {

// "its header is not on an 8-byte boundary", ...: why the core refuses a volume.
const char *RuleVolumeText(FV_VOLUME_CHECK Check);
// "header checksum fails", ...: why a file ends the core's file search.
const char *RuleFileEndText(FV_FILE_CHECK Check);
// "size below the 4-byte section header", ...: why a section makes its file damaged.
const char *RuleSectionText(FV_SECTION_CHECK Check);
// "its file has no TE section", ...: why the reset vector cannot start a core.
const char *RuleCoreSearchText(FV_CORE_SEARCH Search);

}  // namespace peihost
