#include "uCurlTransport.h"

// The program's transport: the options the request core set are the whole story.
CURLcode ApplyCurlTransport(CURL *)
{
    return CURLE_OK;
}
