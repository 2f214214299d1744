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
// Hosts are matched in their ASCII form: BlocksURL converts an internationalised host (UTF-8 or
// percent-encoded UTF-8) to punycode itself (IDNA 2008 / UTS #46, non-transitional, through ICU),
// so callers may pass either form of the address.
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
    // Sorts both lists; call once after the last AddFile and before any look-up.
    void FinishLoading();

    // A sorted list of lower-case hosts, packed for fast look-ups: one character buffer and a
    // table of fixed-size entries that carry each host's first eight bytes, so that a binary
    // search rarely leaves the table. A small bit filter in front answers most look-ups of
    // hosts that are not listed without a search; a search still decides every other one.
    class THostList
    {
    public:
        THostList() = default;
        THostList(std::initializer_list<std::string_view> Hosts);
        void Add(std::string_view Host); // while loading
        void Sort();                     // once, after the last Add
        bool Contains(std::string_view Host) const;
        std::size_t Size() const { return FEntries.size() + FPending.size(); }
        std::vector<std::string> Items() const; // in sorted order once sorted

    private:
        struct TEntry
        {
            std::uint64_t Prefix; // the first eight bytes, big-endian, zero-padded
            std::uint32_t Offset;
            std::uint32_t Length;
        };
        std::vector<std::string> FPending;
        std::string FChars;
        std::vector<TEntry> FEntries;
        std::vector<std::uint64_t> FFilter; // bit array, a power of two of bits
        std::uint64_t FFilterMask = 0;
    };

    // Host, or a parent domain of it (down to the top-level label alone), is in List.
    static bool ContainsHostOrParent(const THostList &List, std::string_view Host);
    // Only "http" and "https" addresses can be blocked; an unparsable address is not. Never raises.
    bool BlocksURL(std::string_view Url) const noexcept;
    // The number of blocking hosts (duplicates included; exception hosts are not counted).
    std::int32_t RuleCount() const;

    // Lower-case hosts, sorted after FinishLoading; duplicates stay.
    const THostList &Blocked() const { return FBlocked; }
    const THostList &Exceptions() const { return FExceptions; }

private:
    THostList FBlocked;
    THostList FExceptions;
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
    // block Url; the blocked count is then incremented. Never raises.
    bool CancelsRequest(std::string_view Url, bool MainFrame) noexcept;

private:
    std::atomic<std::int32_t> FAdBlockEnabled{0};
    std::atomic<std::int32_t> FBlockedCount{0};
};
