#pragma once

// An immutable text that copies share. The occurrences of one recurring event all carry the
// event's description, participants and other texts; with TSharedText a copy costs a reference
// count instead of the characters, so 20,000 instances of an event with a 100 KB description
// hold that description once. Reads behave as a const std::string; assigning a new value
// replaces the shared text of this copy only.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

class TSharedText
{
public:
    TSharedText() = default;
    TSharedText(std::string Text)
        : FText(Text.empty() ? nullptr : std::make_shared<const std::string>(std::move(Text)))
    {
    }
    TSharedText(const char *Text) : TSharedText(std::string(Text ? Text : "")) {}
    explicit TSharedText(std::string_view Text) : TSharedText(std::string(Text)) {}

    const std::string &str() const { return FText ? *FText : Empty(); }
    operator const std::string &() const { return str(); }

    bool empty() const { return !FText; }
    std::size_t size() const { return str().size(); }
    std::size_t length() const { return str().size(); }
    const char *c_str() const { return str().c_str(); }
    const char *data() const { return str().data(); }
    std::string_view view() const { return str(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    std::size_t find(std::string_view Text, std::size_t From = 0) const { return str().find(Text, From); }
    std::size_t rfind(std::string_view Text, std::size_t From = std::string::npos) const
    {
        return str().rfind(Text, From);
    }
    std::string substr(std::size_t From, std::size_t Count = std::string::npos) const
    {
        return str().substr(From, Count);
    }
    void clear() { FText.reset(); }

    // Copies made from this one share its text (for tests of the sharing).
    bool SharesWith(const TSharedText &Other) const { return FText && FText == Other.FText; }

    friend bool operator==(const TSharedText &A, const TSharedText &B)
    {
        return A.FText == B.FText || A.str() == B.str();
    }
    friend bool operator==(const TSharedText &A, const std::string &B) { return A.str() == B; }
    friend bool operator==(const TSharedText &A, const char *B) { return A.str() == B; }
    friend std::string operator+(const std::string &A, const TSharedText &B) { return A + B.str(); }
    friend std::string operator+(const char *A, const TSharedText &B) { return A + B.str(); }
    friend std::string operator+(const TSharedText &A, const std::string &B) { return A.str() + B; }
    friend std::string operator+(const TSharedText &A, const char *B) { return A.str() + B; }
    friend std::ostream &operator<<(std::ostream &Out, const TSharedText &Text) { return Out << Text.str(); }

private:
    static const std::string &Empty()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> FText;
};
