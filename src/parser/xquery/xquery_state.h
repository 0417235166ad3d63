// The XQuery parse state of a statement: the tables it made for itself or found for its
// documents, the documents to load before it runs, and the slot each binding depth defines;
// and the functions of the XQuery entry (xquery_entry.cpp) that list those tables.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;
struct TableDescriptor;

constexpr int kPreloadListSize = 64;
constexpr int kParserTableListSize = 64;
constexpr int kDefiningSlotCount = 32;

struct XqueryState {
    TokenRecord* PreloadList[kPreloadListSize];
    TableDescriptor* TempTables[kParserTableListSize];
    uint32_t TempTableCount;
    int32_t DefiningSlot[kDefiningSlotCount];
    TableDescriptor* DocumentTables[kParserTableListSize];
    uint32_t DocumentTableCount;
    uint32_t PreloadCount;
    TokenRecord* LoadSources[kPreloadListSize];   // one document token per temporary table
    uint32_t LoadSourceCount;
};

TableDescriptor* CreateStatementXmlTable(QueryParser& p, uint32_t error);
int32_t ListTable(QueryParser& p, TableDescriptor** list, uint32_t& count, TableDescriptor* table);
int32_t RecordStatementTable(QueryParser& p, const TableDescriptor* table);

}  // namespace qarn
