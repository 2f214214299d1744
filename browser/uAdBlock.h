#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Ad blocking from the host-anchored rules of the filter lists: only whole lines "||host^"
// (blocking) and "@@||host^" (exception) are used; every other line, including malformed ones,
// is skipped. A request is blocked when its host or any parent domain of it is listed and neither
// the host nor a parent domain is excepted.
//
// Hosts are matched in their ASCII form. The engine hands over the host alone, already lower-case
// and in punycode (BlocksHost); BlocksURL takes a whole address and converts an internationalised
// host (UTF-8 or percent-encoded UTF-8) to punycode itself (IDNA 2008 / UTS #46, non-transitional,
// through ICU). A decision on an ASCII host allocates nothing, and only the host is read: the rest
// of the address, however long, costs nothing. A host longer than any listed one is judged by its
// parent domains that could be listed, so a 1 MB host under a listed domain is blocked too.
//
// Thread safety: the rule lists never change after FinishLoading, so any number of threads may
// call BlocksURL and the other const members at once without a lock.

// Raised when a present filter list cannot be read; what() is a finished sentence.
class EAdBlock : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TAdBlockRules
{
public:
    // Adds the rules of one filter list; a missing file adds nothing. Raises EAdBlock when the
    // file exists but cannot be read.
    void AddFile(const std::string &FileName);
    // Builds the look-up tables; call once after the last AddFile and before any look-up.
    void FinishLoading();

    // A list of lower-case hosts, packed for fast look-ups: one character buffer holding every
    // host once per rule, and an open-addressing table over it keyed by a hash that is computed
    // from the last character backwards, so that one pass over a host yields the hash of the host
    // and of each of its parent domains.
    class THostList
    {
    public:
        THostList() = default;
        THostList(std::initializer_list<std::string_view> Hosts);
        void Add(std::string_view Host); // while loading
        void Finish();                   // once, after the last Add
        bool Contains(std::string_view Host) const;
        std::size_t Size() const { return FEntries.size(); }
        std::size_t LongestHost() const { return FLongest; }
        std::vector<std::string> Items() const; // sorted (byte order is the case-insensitive order)

    private:
        friend class TAdBlockRules;
        struct TEntry
        {
            std::uint32_t Offset;
            std::uint32_t Length;
        };
        struct TSlot
        {
            std::uint32_t Tag;   // the upper half of the host's hash
            std::uint32_t Entry; // 1 + index into FEntries; 0 for an empty slot
        };
        std::string FChars;
        std::vector<TEntry> FEntries;
        std::vector<TSlot> FSlots; // a power of two of slots, at most half of them used
        std::uint64_t FMask = 0;
        std::size_t FLongest = 0;

        bool Find(std::string_view Host, std::uint64_t Hash) const;
    };

    // Host, or a parent domain of it (down to the top-level label alone), is in List.
    static bool ContainsHostOrParent(const THostList &List, std::string_view Host);
    // Only "http" and "https" addresses can be blocked; an unparsable address is not. Never raises.
    bool BlocksURL(std::string_view Url) const noexcept;
    // The decision on the scheme and host of an address as the engine holds them: the host
    // percent-decoded, in punycode or in the Unicode form that an address parser leaves after
    // mapping it (which is then encoded here). Never raises, never allocates.
    bool BlocksHost(std::u16string_view Scheme, std::u16string_view Host) const noexcept;
    bool BlocksHost(std::string_view Scheme, std::string_view Host) const noexcept;
    // The number of blocking hosts (duplicates included; exception hosts are not counted).
    std::int32_t RuleCount() const;

    // Lower-case hosts; duplicates stay.
    const THostList &Blocked() const { return FBlocked; }
    const THostList &Exceptions() const { return FExceptions; }

private:
    THostList FBlocked;
    THostList FExceptions;

    template <typename TNext>
    bool BlocksHostChars(std::size_t Length, TNext Next) const noexcept;
    bool BlocksValidHost(std::string_view Tail, bool Whole) const noexcept;
};

// The process-wide rule set: null until InitializeAdBlock succeeds and after a failed load;
// read-only afterwards. Set and freed on the main thread while no browser exists.
extern TAdBlockRules *GlobalAdBlockRules;

// Creates GlobalAdBlockRules once (a second call does nothing) and loads "easylist.txt" and
// "easyprivacy.txt" from Folder (a trailing separator is added). A missing folder or file loads
// nothing. On an error the rule set is freed again (null) and the exception is re-raised.
void InitializeAdBlock(const std::string &Folder);
// Frees GlobalAdBlockRules; called after the browser engine has shut down.
void FinalizeAdBlock();

// The per-view ad-block switch and counter, shared by the main thread and the engine's IO thread.
class TAdBlockViewState
{
public:
    void SetAdBlockingEnabled(bool Value) { FAdBlockEnabled.store(Value ? 1 : 0); }
    bool AdBlockingEnabled() const { return FAdBlockEnabled.load() != 0; }
    std::int32_t GetBlockedCount() const { return FBlockedCount.load(); }
    // At every main-frame navigation that is not a redirect and stays in the view.
    void ResetBlockedCount() { FBlockedCount.store(0); }

    // The resource-load decision (engine IO thread): true (cancel the request) only when ad
    // blocking is on, GlobalAdBlockRules exists, the request is not the main frame and the rules
    // block the address of that scheme and host; the blocked count is then incremented. Never
    // raises, never allocates.
    bool CancelsRequest(std::u16string_view Scheme, std::u16string_view Host, bool MainFrame) noexcept;
    // The same for a whole address (parsed as BlocksURL does).
    bool CancelsRequest(std::string_view Url, bool MainFrame) noexcept;

private:
    std::atomic<std::int32_t> FAdBlockEnabled{0};
    std::atomic<std::int32_t> FBlockedCount{0};
};
