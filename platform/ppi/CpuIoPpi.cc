#include "platform/ppi/CpuIoMembers.h"

const PEI_CPU_IO_PPI gPeiCpuIoPpi = {
    {CpuIoMemReadBlock, CpuIoMemWriteBlock},
    {CpuIoIoReadBlock, CpuIoIoWriteBlock},
    CpuIoIoRead8,
    CpuIoIoRead16,
    CpuIoIoRead32,
    CpuIoIoRead64,
    CpuIoIoWrite8,
    CpuIoIoWrite16,
    CpuIoIoWrite32,
    CpuIoIoWrite64,
    CpuIoMemRead8,
    CpuIoMemRead16,
    CpuIoMemRead32,
    CpuIoMemRead64,
    CpuIoMemWrite8,
    CpuIoMemWrite16,
    CpuIoMemWrite32,
    CpuIoMemWrite64,
};
