#pragma once

#include <cstdint>
#include <stdexcept>

// Floating-point exception masking for every thread that runs the program's code.
//
// The browser engine creates threads of its own and calls our handlers on them; code compiled
// for the default environment (all floating-point exceptions masked) must never trap there. On
// x86-64 threads start with every exception masked, so the work is to restore the masks whenever
// something (a library, a plug-in, a driver) has switched a trap on: at start-up on the main
// thread, and at the entry of every engine callback through MacCefThreadFpuHook.
//
// The "control register" of this unit is, on x86-64, MXCSR in bits 0-31 and the x87 control word
// in bits 32-47; elsewhere it is the C library's floating-point environment.

// Raised when the masking cannot be set up; what() is the sentence of start-up.
class EMacCefThreadFpu : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Masks all six floating-point exceptions (invalid operation, division by zero, overflow,
// underflow, inexact result, denormal input) on the calling thread and marks the hook as
// installed. Raises EMacCefThreadFpu("Unable to initialize Mac browser thread compatibility.")
// when the exceptions stay unmasked. A second call does nothing.
void InstallMacCefThreadFpuCompatibility();
bool MacCefThreadFpuInstalled();

// The hook's work: when any trap is enabled on the calling thread, mask all six again. Cheap
// (two register reads) when nothing is enabled. Called at the entry of every engine callback and
// at the start of every thread of our own.
void MacCefThreadFpuHook();

// The trap-enable bits of the calling thread (0 means every floating-point trap is disabled).
std::uint64_t MacFPExceptionEnables();
std::uint64_t ReadFpcr();
void WriteFpcr(std::uint64_t Value);
// Masks all six exceptions, keeping every other bit of the control register.
void ClearMacFPExceptionEnables();
