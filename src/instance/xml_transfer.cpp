// Whole XML tables in and out without statement text: the four transfer functions write a
// short threaded program of their own (push the operands, one load or write opcode, end) and
// run it in a temporary interpreter, under the database mutex and the table's lock as a
// statement would take it. Serialize joins the XML texts a query left in the cursor into one
// document.
//
// XML tables change outside the transaction lists (their rows are placed, not inserted), so
// an import inside a transaction is refused, as an XQuery LOAD is.
#include <cstring>

#include "instance/call_table.h"
#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/statement_context.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/interpreter.h"
#include "interp/row_set.h"
#include "parser/opcode_table.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

const char kEmptyText[] = "";

// A string operand of a transfer program.
TokenRecord StringOperand(const char* text, size_t length) {
    TokenRecord operand{};
    operand.Type = TK_STRING_LITERAL;
    operand.Text = const_cast<char*>(text);
    operand.Length = static_cast<uint32_t>(length);
    return operand;
}

TokenRecord TableOperand(TableDescriptor* table) {
    TokenRecord operand = StringOperand(table->Name, std::strlen(table->Name));
    operand.Flags = TF_TABLE;
    operand.Descriptor = table;
    return operand;
}

// Runs the operands pushed in order, then the opcode, in a temporary interpreter; the text an
// OP_XML_TO_STRING left goes to *text. 1, or 0 with the instance's error.
int32_t RunTransfer(Instance* in, TokenRecord* first, TokenRecord* second, uintptr_t opcode,
                    char** text = nullptr, uint32_t* length = nullptr) {
    const StatementContext context = ContextOf(in);
    Interpreter* run = Interpreter::Create(context);
    if (run == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY);
    // A program without tables: word 0 counts none.
    uintptr_t* program = in->Work.StatementProgram;
    uint32_t n = 0;
    program[n++] = 0;
    TokenRecord* operands[2] = {first, second};
    for (TokenRecord* operand : operands) {
        if (operand == nullptr) continue;
        program[n++] = HandlerWord(OP_PUSH);
        program[n++] = reinterpret_cast<uintptr_t>(operand);
    }
    program[n++] = HandlerWord(opcode);
    program[n++] = HandlerWord(OP_END);
    program[n++] = HandlerWord(OP_END);
    program[n] = 0;
    if (n + 1 > in->Work.StatementProgramWords) in->Work.StatementProgramWords = n + 1;
    uint32_t error = 0;
    RowSet* cursor = nullptr;
    run->RunProgram(program, &error, &cursor, nullptr, context);
    FreeRowSet(cursor);
    if (text != nullptr) {
        *text = error == 0 ? run->Xml.ResultText : nullptr;
        if (error != 0) LocalStoreFree(run->Xml.ResultText);
        *length = run->GetAffectedRowCount();
    }
    Interpreter::Free(run);
    return error == 0 ? 1 : in->Fail(static_cast<int32_t>(error));
}

// Under the mutex: the XML table an import names, locked for writing, or null with the error.
TableDescriptor* ImportTable(Instance* in, const char* name, int kindError, uint32_t* before) {
    auto find = [&]() -> TableDescriptor* {
        TableDescriptor* table = FindTransferTable(in, name, true, TABLE_KIND_XML, kindError);
        if (table == nullptr || !in->TransactionActive) return table;
        in->Fail(ERR_IMPORT_IN_TRANSACTION);
        return nullptr;
    };
    return FindAndLockTableForCall(in, find, true, before);
}

TableDescriptor* ExportTable(Instance* in, const char* name, int kindError, uint32_t* before) {
    return FindAndLockTableForCall(
        in, [&] { return FindTransferTable(in, name, false, TABLE_KIND_XML, kindError); }, false, before);
}

}  // namespace

int32_t Instance::ImportX(const char* tableName, const char* fileName) {
    if (tableName == nullptr) return Fail(ERR_IMPORT_NO_TABLE_NAME);
    if (fileName == nullptr) return Fail(ERR_IMPORT_NO_FILE_NAME);
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    if (TableDescriptor* table = ImportTable(this, tableName, ERR_IMPORTX_SQL_TABLE, &before)) {
        TokenRecord file = StringOperand(fileName, std::strlen(fileName));
        TokenRecord target = TableOperand(table);
        if (RunTransfer(this, &file, &target, OP_LOAD_XML_FILES)) result = static_cast<int32_t>(table->Committed.Count);
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

int32_t Instance::ImportFromMemoryX(const char* tableName, const char* xmlText) {
    if (tableName == nullptr) return Fail(ERR_IMPORT_NO_TABLE_NAME);
    if (xmlText == nullptr) return Fail(ERR_IMPORT_TEXT_NULL);
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    if (TableDescriptor* table = ImportTable(this, tableName, ERR_IMPORT_MEMORY_X_SQL_TABLE, &before)) {
        TokenRecord text = StringOperand(xmlText, std::strlen(xmlText));
        TokenRecord target = TableOperand(table);
        if (RunTransfer(this, &text, &target, OP_LOAD_XML_STRING)) result = static_cast<int32_t>(table->Committed.Count);
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

int32_t Instance::ExportX(const char* tableName, const char* fileName, int32_t append) {
    if (tableName == nullptr) return Fail(ERR_EXPORT_NO_TABLE_NAME);
    if (fileName == nullptr) return Fail(ERR_EXPORT_NO_FILE_NAME);
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    if (TableDescriptor* table = ExportTable(this, tableName, ERR_EXPORTX_SQL_TABLE, &before)) {
        TokenRecord target = TableOperand(table);
        TokenRecord file = StringOperand(fileName, std::strlen(fileName));
        file.IntValue = append != 0 ? 1 : 0;
        if (RunTransfer(this, &target, &file, OP_SAVE_XML_FILE)) result = static_cast<int32_t>(table->Committed.Count);
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

const char* Instance::ExportToMemoryX(const char* tableName, uint32_t* length) {
    if (tableName == nullptr) {
        Fail(ERR_EXPORT_NO_TABLE_NAME);
        return nullptr;
    }
    WaitForDatabase();
    const char* result = nullptr;
    uint32_t before = UNLOCKED;
    if (TableDescriptor* table = ExportTable(this, tableName, ERR_EXPORT_MEMORY_X_SQL_TABLE, &before)) {
        // The earlier text goes first; the field never keeps a freed block.
        LocalStoreFree(Results.Buffer);
        Results.Buffer = nullptr;
        TokenRecord target = TableOperand(table);
        char* text = nullptr;
        uint32_t textLength = 0;
        if (RunTransfer(this, &target, nullptr, OP_XML_TO_STRING, &text, &textLength)) {
            Results.Buffer = text;
            if (length != nullptr) *length = textLength;
            result = text;
        }
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

const char* Instance::Serialize(uint32_t* length, uint32_t column, const char* rootName) {
    if (length != nullptr) *length = 0;
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(this);
    const char* result = kEmptyText;
    RowSet* set = Results.Set;
    if (set == nullptr || set->Nodes.First == nullptr) {
        ReleaseDatabase();
        return result;
    }
    if (column > static_cast<uint32_t>(set->ColumnCount)) {
        Fail(ERR_SERIALIZE_COLUMN_RANGE);
        ReleaseDatabase();
        return result;
    }
    // Only texts a query made (XML results, string values) are joined, never stored fields.
    const uint32_t firstColumn = column == 0 ? 0 : column - 1;
    const uint32_t endColumn = column == 0 ? static_cast<uint32_t>(set->ColumnCount) : column;
    for (uint32_t c = firstColumn; c < endColumn; ++c) {
        int32_t type = set->ColumnTypes[c];
        if (!set->Projected || (type != TK_STRING_LITERAL && type != TK_XML_TEXT)) {
            Fail(ERR_SERIALIZE_NOT_TEXT);
            ReleaseDatabase();
            return result;
        }
    }
    LocalStoreFree(Results.Buffer);
    Results.Buffer = nullptr;
    const size_t rootLength = rootName != nullptr ? std::strlen(rootName) : 0;
    RowNode* start = Results.Row != nullptr ? Results.Row->Next : set->Nodes.First;
    // Twice over the same rows: the lengths, then the bytes.
    uint64_t total = rootLength != 0 ? 2 * rootLength + 5 : 0;
    for (RowNode* node = start; node != nullptr; node = node->Next) {
        Results.Row = node;
        for (uint32_t c = firstColumn; c < endColumn; ++c) {
            uint32_t textLength = 0;
            ReadText(this, static_cast<int32_t>(c), &textLength);
            total += textLength;
        }
    }
    char* text = total < 0xFFFFFFFFu ? static_cast<char*>(LocalStoreAlloc(static_cast<size_t>(total) + 1)) : nullptr;
    if (text == nullptr) {
        Fail(ERR_OUT_OF_LOCAL_MEMORY);
    } else {
        char* at = text;
        if (rootLength != 0) {
            *at++ = '<';
            std::memcpy(at, rootName, rootLength);
            at += rootLength;
            *at++ = '>';
        }
        for (RowNode* node = start; node != nullptr; node = node->Next) {
            Results.Row = node;
            for (uint32_t c = firstColumn; c < endColumn; ++c) {
                uint32_t textLength = 0;
                const char* piece = ReadText(this, static_cast<int32_t>(c), &textLength);
                std::memcpy(at, piece, textLength);
                at += textLength;
            }
        }
        if (rootLength != 0) {
            *at++ = '<';
            *at++ = '/';
            std::memcpy(at, rootName, rootLength);
            at += rootLength;
            *at++ = '>';
        }
        *at = 0;
        Results.Buffer = text;
        if (length != nullptr) *length = static_cast<uint32_t>(total);
        result = text;
    }
    Results.Row = nullptr;
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
