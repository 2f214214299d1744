#pragma once

#include <string>

// The start address of a "jira" or "confluence" service derived from an address its page
// visited: "https://" + the Atlassian Cloud site host + "/jira/your-work" or "/wiki/home".
// Empty for other providers and for any address that is not plain HTTPS on port 443 to a site
// host under the cloud suffix (no user information, a host of "a"-"z", "0"-"9", "-" and "."
// that does not begin with "-" or "." and has no "..").
std::string AtlassianServiceStartURL(const std::string &ProviderId, const std::string &CurrentUrl);
