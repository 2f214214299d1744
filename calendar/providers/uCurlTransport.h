#pragma once

#include <curl/curl.h>

// The transport hook: THttpTransfer::Configure calls it once per easy handle, after every fixed
// option of the request is set and before the first transfer. Exactly one definition is linked
// into each executable:
//
// - quillora_transport_default (uCurlTransport.cpp), linked by the program: does nothing, so the
//   shipped binary trusts only the system's certificate store and connects only to the hosts in
//   the addresses it is given. Nothing at run time (environment, settings) can change that.
// - quillora_test_transport (tests/support/uTestTransport.cpp), linked by test executables only:
//   sets CURLOPT_CAINFO to the test CA made at test time and CURLOPT_CONNECT_TO to send the fixed
//   provider hosts to a loopback fixture server. It never touches verification, the address or
//   the host name that is checked; see tests/support/uTestTransport.h for how a test sets it.
//
// quillora_providers does not link either, so an executable that forgets to choose fails to link.
// A non-zero result fails the request with its "configure" sentence.
CURLcode ApplyCurlTransport(CURL *Handle);
