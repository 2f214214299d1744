#pragma once

// Small pieces every libxml2 reader of the program shares: the parser's one-time set-up, the
// silencing of its generic error function for one parse, and the document deleter.

#include <libxml/tree.h>

#include <memory>

// xmlInitParser, once per process, before the first parse on any thread.
void InitXmlOnce();

// libxml2 reports some faults (input encoding ones) through its generic error function even with
// the parsers' NOERROR options; this silences it on the calling thread for the object's life.
// Outside input is judged by the parse result, never printed.
class TQuietXmlErrors
{
public:
    TQuietXmlErrors();
    ~TQuietXmlErrors();
    TQuietXmlErrors(const TQuietXmlErrors &) = delete;
    TQuietXmlErrors &operator=(const TQuietXmlErrors &) = delete;

private:
    xmlGenericErrorFunc FOld;
    void *FOldContext;
};

struct TXmlDocFree {
    void operator()(xmlDoc *Doc) const { xmlFreeDoc(Doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;
