/*
 * Runs libxml2's set-up once and swaps its generic error handler for an empty one during an
 * object's life; nested objects must end in reverse order.
 */
#include "uLibXml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace
{
void SilentXmlError(void *, const char *, ...) {}
} // namespace

void InitXmlOnce()
{
    static std::once_flag Once;
    std::call_once(Once, [] { xmlInitParser(); });
}

TQuietXmlErrors::TQuietXmlErrors() : FOld(xmlGenericError), FOldContext(xmlGenericErrorContext)
{
    xmlSetGenericErrorFunc(nullptr, SilentXmlError);
}

TQuietXmlErrors::~TQuietXmlErrors()
{
    xmlSetGenericErrorFunc(FOldContext, FOld);
}
