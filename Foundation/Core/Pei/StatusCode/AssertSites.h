// Every assertion the core can raise, once: the file text and line it is reported
// with and the expression text. Log readers match on these, so they are stated
// here and nowhere else; the core reports a site by its name, and the tests read
// the table to know that each one is checked.
#pragma once

#include "EfiTypes.h"

enum PEI_ASSERT_SITE : UINT8 {
  PeiAssertDispatchTableInstalled,  // the start-up descriptor's PPI list
  PeiAssertMemoryInstalled,         // dispatch ended without permanent memory
  PeiAssertDxeIplFound,             // no DXE IPL to hand off to
  PeiAssertDxeIplSucceeded,         // the DXE IPL returned an error
  PeiAssertPeimsPerPass,            // a pass met 40 or more PEIM files
  PeiAssertSectionLength,           // a zero-length section
  PeiAssertHobListFits,             // the HOB list does not fit the new memory
  PeiAssertAgentHobCreated,         // no room for the agent's new address
  PeiAssertBusRatioKnown,           // the processor's bus ratio reads 0
  PeiAssertPerfTableCreated,        // no room for the performance table
  PeiAssertSiteCount
};

struct PEI_ASSERT_SITE_TEXT {
  const CHAR8 *File;
  UINT32 Line;
  const CHAR8 *Expression;
};

inline constexpr CHAR8 PEI_ASSERT_EXPR_STATUS[] = "!(((INTN) (Status)) < 0)";

inline constexpr PEI_ASSERT_SITE_TEXT PEI_ASSERT_SITES[PeiAssertSiteCount] = {
    {"Foundation/Core/Pei/PeiMain/PeiMain", 308, PEI_ASSERT_EXPR_STATUS},
    {"Foundation/Core/Pei/PeiMain/PeiMain", 413,
     "PrivateData.PeiMemoryInstalled == ((BOOLEAN) 1 == 1)"},
    {"Foundation/Core/Pei/PeiMain/PeiMain", 424, PEI_ASSERT_EXPR_STATUS},
    {"Foundation/Core/Pei/PeiMain/PeiMain", 433, PEI_ASSERT_EXPR_STATUS},
    {"Foundation/Core/Pei/Dispatcher/Dispatcher", 413, "DispatchData->CurrentPeim < 40"},
    {"Foundation/Core/Pei/FwVol/FwVol", 317, "SectionLength != 0"},
    {"Foundation/Core/Pei/Memory/MemoryServices", 192, "EfiFreeMemorySize < PeiHeapSize"},
    {"Foundation/Core/Pei/Memory/MemoryServices", 264, PEI_ASSERT_EXPR_STATUS},
    {"Foundation/Core/Pei/StatusCode/StatusCode", 223, "CpuBusRatio != 0"},
    {"Foundation/Library/Pei/PeiLib/Perf", 121, PEI_ASSERT_EXPR_STATUS},
};
