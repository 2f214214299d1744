#pragma once

#include <string>

// Address rules of custom services. NormalizeCustomServiceURL is the one gate for custom-service
// addresses and media-permission origins.

// The canonical address, or empty when Url is not acceptable. Blanks and control characters at
// both ends are trimmed; "https://" is put in front when there is no "://". Accepted are http and
// https addresses (any letter case) of at most 4096 bytes with a non-empty host, no user
// information, no backslash, no blank or control character inside, no " ' < > ^ ` { } | in the
// authority, a port (when given) of 1 to 65535 in digits and an authority in plain ASCII (an
// internationalised host must be given in its punycode form). Nothing else is rewritten: letter
// case, path, query and fragment stay as typed.
std::string NormalizeCustomServiceURL(const std::string &Url);

// Both addresses are canonical and have the same scheme and host (ignoring case) and the same
// port (443 for "https" and 80 otherwise when none is given).
bool CustomServiceSameOrigin(const std::string &A, const std::string &B);

// The address "/favicon.ico" resolved against Url when Url is canonical, else empty.
std::string CustomServiceDefaultFavicon(const std::string &Url);
