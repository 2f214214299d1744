#pragma once

// The program's own OAuth client identifiers. Both are values of the build (the CMake cache
// variables QUILLORA_GOOGLE_CLIENT_ID and QUILLORA_MICROSOFT_CLIENT_ID), empty unless the build
// sets them; an empty one makes that provider's sign-in fail with its checker's sentence. They
// are read on the main thread and handed to sessions and threads as arguments, so tests pass
// identifiers of their own.

#include <string>

// The Google desktop client identifier of this build, or empty.
const std::string &GoogleDesktopClientId();
// The Microsoft public client identifier of this build, or empty.
const std::string &MicrosoftPublicClientId();

// Raises std::runtime_error unless ClientId is a GUID in text form (8-4-4-4-12 hexadecimal
// digits, 36 characters): "A Microsoft client ID is required." for an empty one, "Invalid
// Microsoft client ID." otherwise.
void CheckMicrosoftClientId(const std::string &ClientId);
