/*
 * Asks the system's ICU library for the local zone name and for the Windows id of a zone. Both
 * public calls take the lock, load the library if needed, find the function by name, let it fill a
 * UTF-16 buffer and convert that to UTF-8. Errors from ICU and empty names become exceptions. The
 * library handle and the injected lookup are process-wide state, used only under IcuLock.
 */
#include "uCalendarTimeZone.h"

#include "uText.h"

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#ifndef QUILLORA_ICU_I18N_LIBRARY
// The build may define another library name; this one is only the default.
#define QUILLORA_ICU_I18N_LIBRARY "libicui18n.so"
#endif

namespace
{

// ICU's own signatures, with UChar as char16_t and UErrorCode as int (an int-sized enum whose
// values above 0 are failures).
using TGetDefaultTimeZone = std::int32_t (*)(char16_t *Result, std::int32_t Capacity, int *Error);
using TGetWindowsTimeZoneID = std::int32_t (*)(const char16_t *Id, std::int32_t Length, char16_t *WinId,
                                               std::int32_t Capacity, int *Error);

constexpr std::int32_t BufferUnits = 256;

std::mutex IcuLock;
// Once loaded, the library stays open, so later calls skip dlopen. A failed load leaves this null
// and the next call tries again.
void *IcuHandle = nullptr;
TIcuSymbolLookup InjectedLookup = nullptr;

// The caller must hold IcuLock. With an injected lookup no library is opened at all.
void LoadIcuLibrary()
{
    if (InjectedLookup || IcuHandle)
        return;
    IcuHandle = dlopen(QUILLORA_ICU_I18N_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!IcuHandle)
        throw std::runtime_error("Unable to load the calendar time-zone library.");
}

void *FindSymbol(const std::string &Name)
{
    if (InjectedLookup)
        return InjectedLookup(Name.c_str());
    return dlsym(IcuHandle, Name.c_str());
}

// ICU exports may carry a version suffix ("ucal_getDefaultTimeZone_72").
void *IcuSymbol(const std::string &Name)
{
    if (void *Found = FindSymbol(Name))
        return Found;
    // Tried only after the plain name, from high to low, so the newest version found wins.
    for (int N = 99; N >= 50; --N)
        if (void *Found = FindSymbol(Name + "_" + std::to_string(N)))
            return Found;
    throw std::runtime_error("The calendar time-zone library is missing a required function.");
}

void AppendUtf8(std::string &Out, char32_t C)
{
    // Example for the two-byte case: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// The first Length units of Buffer as UTF-8; empty for a Length of 0 or below or above
// MaxIndex + 1. Unpaired surrogates become U+FFFD.
std::string IcuBufferToUtf8(const char16_t *Buffer, std::int32_t MaxIndex, std::int32_t Length)
{
    std::string Text;
    // ICU reports the length it needs, which can exceed the buffer, so it is checked before any
    // unit is read. A length of exactly 256 is allowed, because no terminating zero is needed
    // here.
    if (Length <= 0 || Length > MaxIndex + 1)
        return Text;
    for (std::int32_t I = 0; I < Length; ++I) {
        const char16_t U = Buffer[I];
        // A surrogate pair forms one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The test on I + 1 keeps a high surrogate at the end from reading further.
        if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Length && Buffer[I + 1] >= 0xDC00 &&
            Buffer[I + 1] <= 0xDFFF) {
            AppendUtf8(Text, 0x10000 + ((char32_t(U) - 0xD800) << 10) + (char32_t(Buffer[I + 1]) - 0xDC00));
            ++I;
        } else if (U >= 0xD800 && U <= 0xDFFF) {
            AppendUtf8(Text, 0xFFFD);
        } else {
            AppendUtf8(Text, U);
        }
    }
    return Text;
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string &Text)
{
    std::u16string Out;
    std::size_t I = 0;
    while (I < Text.size()) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        std::size_t Length = Lead < 0x80             ? 1
                             : (Lead & 0xE0) == 0xC0 ? 2
                             : (Lead & 0xF0) == 0xE0 ? 3
                             : (Lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        char32_t C = Length == 1   ? Lead
                     : Length == 2 ? (Lead & 0x1F)
                     : Length == 3 ? (Lead & 0x0F)
                                   : (Lead & 0x07);
        // The whole sequence must fit in the text before its continuation bytes are read.
        bool Valid = Length != 0 && I + Length <= Text.size();
        for (std::size_t K = 1; Valid && K < Length; ++K) {
            const auto Next = static_cast<unsigned char>(Text[I + K]);
            Valid = (Next & 0xC0) == 0x80;
            C = (C << 6) | (Next & 0x3F);
        }
        if (!Valid) {
            Out += u'\uFFFD';
            // Only one byte is skipped after an error, so a valid character right behind a broken
            // one is still found.
            ++I;
            continue;
        }
        I += Length;
        // Characters above U+FFFF need two units: 0x1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (C >= 0x10000) {
            C -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (C >> 10));
            Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C);
        }
    }
    return Out;
}

} // namespace

// Takes the same lock as the ICU calls, so the lookup cannot change in the middle of one.
void SetIcuSymbolLookup(TIcuSymbolLookup Lookup)
{
    std::lock_guard<std::mutex> Guard(IcuLock);
    InjectedLookup = Lookup;
}

std::string LocalIanaTimeZone(const std::string &NativeDir)
{
    std::string Result;
    {
        std::lock_guard<std::mutex> Guard(IcuLock);
        LoadIcuLibrary();
        const auto GetDefault = reinterpret_cast<TGetDefaultTimeZone>(IcuSymbol("ucal_getDefaultTimeZone"));
        char16_t Buffer[BufferUnits] = {};
        int Error = 0;
        const std::int32_t Length = GetDefault(Buffer, BufferUnits, &Error);
        // Negative codes are ICU warnings, not failures, and pass.
        if (Error >= 1)
            throw std::runtime_error("Unable to identify the local time zone.");
        Result = IcuBufferToUtf8(Buffer, BufferUnits - 1, Length);
    }
    // ICU can answer without an error and still not know the zone, so the name itself has to be
    // checked too.
    if (Result.empty() || SameTextAscii(Result, "Etc/Unknown"))
        throw std::runtime_error("Unable to identify a named local time zone for this recurring event.");
    return Result;
}

std::string MicrosoftTimeZone(const std::string &IanaId, const std::string &NativeDir)
{
    std::string Result;
    {
        std::lock_guard<std::mutex> Guard(IcuLock);
        LoadIcuLibrary();
        const auto GetWindows =
            reinterpret_cast<TGetWindowsTimeZoneID>(IcuSymbol("ucal_getWindowsTimeZoneID"));
        const std::u16string Id = Utf8ToUtf16(IanaId);
        char16_t Buffer[BufferUnits] = {};
        int Error = 0;
        // The id is passed with its length in UTF-16 units, which is why it is taken from the
        // converted string and not from IanaId.
        const std::int32_t Length =
            GetWindows(Id.c_str(), static_cast<std::int32_t>(Id.size()), Buffer, BufferUnits, &Error);
        if (Error > 0)
            throw std::runtime_error("Unable to map the local time zone for Microsoft Calendar.");
        Result = IcuBufferToUtf8(Buffer, BufferUnits - 1, Length);
    }
    if (Result.empty())
        throw std::runtime_error("The local time zone is not supported by Microsoft Calendar.");
    return Result;
}
