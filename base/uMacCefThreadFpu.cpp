#include "uMacCefThreadFpu.h"

#include <atomic>
#include <cfenv>

namespace
{
std::atomic<bool> Installed{false};

#if defined(__x86_64__)
// MXCSR mask bits: invalid 7, denormal 8, divide-by-zero 9, overflow 10, underflow 11,
// precision 12. x87 control word mask bits 0-5 in the same order as its status bits.
constexpr std::uint64_t MxcsrMasks = 0x1F80;
constexpr std::uint64_t X87Masks = 0x3F;
constexpr int X87Shift = 32;
#endif
} // namespace

std::uint64_t ReadFpcr()
{
#if defined(__x86_64__)
    std::uint32_t Mxcsr = 0;
    std::uint16_t Control = 0;
    asm volatile("stmxcsr %0" : "=m"(Mxcsr));
    asm volatile("fnstcw %0" : "=m"(Control));
    return std::uint64_t(Mxcsr) | (std::uint64_t(Control) << X87Shift);
#else
    // Without a known register layout the enabled traps are the whole state worth keeping.
    return std::uint64_t(fegetexcept());
#endif
}

void WriteFpcr(std::uint64_t Value)
{
#if defined(__x86_64__)
    std::uint32_t Mxcsr = std::uint32_t(Value);
    std::uint16_t Control = std::uint16_t(Value >> X87Shift);
    asm volatile("ldmxcsr %0" : : "m"(Mxcsr));
    asm volatile("fldcw %0" : : "m"(Control));
#else
    fedisableexcept(FE_ALL_EXCEPT);
    if (Value)
        feenableexcept(int(Value));
#endif
}

std::uint64_t MacFPExceptionEnables()
{
#if defined(__x86_64__)
    const std::uint64_t Value = ReadFpcr();
    // A clear mask bit means the trap is enabled.
    return (~Value & MxcsrMasks) | (~Value & (X87Masks << X87Shift));
#else
    return ReadFpcr();
#endif
}

void ClearMacFPExceptionEnables()
{
#if defined(__x86_64__)
    WriteFpcr(ReadFpcr() | MxcsrMasks | (X87Masks << X87Shift));
#else
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

void MacCefThreadFpuHook()
{
    if (MacFPExceptionEnables() != 0)
        ClearMacFPExceptionEnables();
}

void InstallMacCefThreadFpuCompatibility()
{
    if (Installed.load())
        return;
    ClearMacFPExceptionEnables();
    if (MacFPExceptionEnables() != 0)
        throw EMacCefThreadFpu("Unable to initialize Mac browser thread compatibility.");
    Installed.store(true);
}

bool MacCefThreadFpuInstalled()
{
    return Installed.load();
}
