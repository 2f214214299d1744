#pragma once

#include <optional>
#include <string>

// The one RFC 3986 reader of the core (liburiparser underneath). Address gates such as the CalDAV
// origin rules judge addresses only through these components, never with ad-hoc string cuts.
struct TUriParts {
    bool HasScheme = false;
    bool HasAuthority = false; // "//" was present, even with an empty host
    bool HasUserInfo = false;  // an "@" in the authority, even with nothing before it
    bool HasPort = false;      // a ":" after the host, even with no digits
    bool HasQuery = false;     // a "?", even with nothing after it
    bool HasFragment = false;  // a "#", even with nothing after it
    bool HostIsIpLiteral = false;
    std::string Scheme;
    std::string UserInfo;
    std::string Host; // as written; IP literals keep their square brackets ("[::1]")
    std::string Port;
    std::string Path; // as written, "" or starting with "/" when there is an authority
    std::string Query;
    std::string Fragment;
};

// Parses a URI reference (absolute or relative). Empty when the text is not RFC 3986 syntax.
std::optional<TUriParts> ParseUri(const std::string &Text);

// Resolves Reference against the absolute address Base (RFC 3986 section 5.2, strict mode).
// Empty when either text is not RFC 3986 syntax or Base has no scheme.
std::optional<std::string> ResolveUriReference(const std::string &Base, const std::string &Reference);
