// What a statement's parse, build and run know of the instance that runs it: its settings,
// read once when the statement starts, and the operations only the instance can carry out
// (its lock list, its catalog rows, its list of temporary tables, its text import and
// export), reached through a table of functions that take the instance as an opaque owner.
// The stages below the instance therefore never see the instance itself.
#pragma once

#include <cstdint>

namespace qarn {

struct TableDescriptor;

struct StatementSettings {
    int32_t InputDateOrder;  // a DateOrder of util/date_parse.h
    int32_t XmlFormat;
    bool LikeIgnoreCase;
    bool XmlNodesIgnoreCase;
    bool InTransaction;
    // The instance's own patterns, zero-terminated; they stay put while the statement runs.
    const char* OutputDateFormat;
    const char* OutputDateTimeFormat;
    const char* OutputTimeFormat;
};

// Every entry takes the context's Owner, which may be null (a parser, builder or interpreter
// a test made without an instance): then it does what the operation does for no instance.
// Failures leave their number in *error, as the table functions of the instance do.
struct StatementServices {
    // The table's catalog rows: 1, or 0 with the owner's error 91.
    int32_t (*AddCatalogRows)(void* owner, const TableDescriptor* table);
    // DROP TABLE, RENAME TABLE and DROP ALL [SHARED] with their catalog rows and lock list.
    int (*DropTable)(void* owner, const char* name, uint32_t length, int* error);
    int (*RenameTable)(void* owner, const char* from, uint32_t fromLength, const char* to, uint32_t toLength,
                       int* error);
    int (*DropAllTables)(void* owner, bool shared, int* error);
    // Whether the owner's lock list holds the table for reading (its own open cursor).
    bool (*HoldsReadLock)(void* owner, const TableDescriptor* table);
    // An empty XML table with its node-row schema; null with *error.
    TableDescriptor* (*CreateXmlTable)(void* owner, int shared, const char* name, uint32_t length, int persistent,
                                       int* error);
    // Lists a temporary table for the statement's end to drop: 1, or 0 with 861 when 32 are.
    int32_t (*RegisterTempTable)(void* owner, TableDescriptor* table, int* error);
    // Drops a table the statement made for itself, first taking it off the owner's lists.
    int (*DropStatementTable)(void* owner, TableDescriptor* table);
    // SQL LOAD and SAVE: the delimited-text import and export of a table named by text.
    int32_t (*ImportText)(void* owner, const char* table, const char* file, int* error);
    int32_t (*ExportText)(void* owner, const char* table, const char* file, int* error);
};

struct StatementContext {
    StatementSettings Settings;
    const StatementServices* Services;  // never null
    void* Owner;                        // the instance, or null for none
};

// The context of a statement that no instance runs: month-day-year dates, the output patterns
// an instance starts with, XML format 0, no case folding, no transaction, and no owner. Its
// services are the instance's table called with no owner (instance/statement_context.cpp
// defines both), so a stage made without an instance behaves as it always has.
StatementContext DetachedContext();

}  // namespace qarn
