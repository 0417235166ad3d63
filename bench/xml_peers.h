// The XML peers as a host would use them, for the benchmarks that run the engine beside them:
// Expat with default memory and near-empty handlers, the whole text in one call; libxml2
// building its tree of the text.
#pragma once

#include <expat.h>
#include <libxml/parser.h>

#include <cstdint>
#include <string>

namespace qarn::bench {

struct ExpatCount {
    int64_t Elements = 0;
};
inline void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**) {
    ++static_cast<ExpatCount*>(data)->Elements;
}
inline void XMLCALL NoEnd(void*, const XML_Char*) {}
inline void XMLCALL NoText(void*, const XML_Char*, int) {}

// The count of elements, or -1 where the text does not parse.
inline int64_t ExpatParse(const std::string& text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    ExpatCount count;
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, CountStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? count.Elements : -1;
}

// libxml2's tree of the text, or null; the caller frees it (xmlFreeDoc).
inline xmlDocPtr LibxmlRead(const std::string& text) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_HUGE);
}

}  // namespace qarn::bench
