// The handlers that move whole XML texts between files or memory and XML tables: the files of
// a LOAD or an import (OP_LOAD_XML_FILES) and one text (OP_LOAD_XML_STRING) through the run's
// loader, and a whole table written to a file (OP_SAVE_XML_FILE) or into memory
// (OP_XML_TO_STRING) by the XML writer. The engines report their own numbers; these handlers
// make them the run's.
#include "xquery/xml_files.h"

#include <cstdio>
#include <cstring>

#include "interp/row_values.h"
#include "platform/xml_files.h"
#include "storage/local_store.h"
#include "storage/xml_memory_suite.h"
#include "util/error_messages.h"
#include "xml/xml_loader.h"
#include "xml/xml_table.h"
#include "xml/xml_writer.h"

namespace qarn {

bool LoadXmlText(Interpreter& in, TableDescriptor* table, const TokenRecord& text) {
    XmlLoader& loader = in.Xml.Loader;
    const bool ok = loader.Begin(table, in.Context.Settings.XmlNodesIgnoreCase) && loader.ParserSetUp() &&
                    loader.Feed(text.Text != nullptr ? text.Text : "", text.Length, true);
    if (!ok) in.Fail(loader.Error);
    loader.End(!ok);
    return ok;
}

bool LoadRowTexts(Interpreter& in, TableDescriptor* table, const RowSet* rows) {
    XmlLoader& loader = in.Xml.Loader;
    bool ok = loader.Begin(table, in.Context.Settings.XmlNodesIgnoreCase) && loader.ParserSetUp();
    if (ok) {
        ok = loader.Feed(kXmlWrapperOpen, sizeof kXmlWrapperOpen - 1, false);
        for (RowNode* node = rows->Nodes.First; ok && node != nullptr; node = node->Next) {
            if (RowValueIsNull(rows, node, 0)) continue;
            uint32_t length = 0;
            const char* text = RowValueText(rows, node, 0, &length);
            ok = loader.Feed(text, length, false);
        }
        ok = ok && loader.Feed(kXmlWrapperClose, sizeof kXmlWrapperClose - 1, true);
        if (!ok && loader.State.Failure == 0 && !IsOutOfMemoryNumber(static_cast<int>(loader.Error)))
            loader.Error = ERR_SUBSELECT_XML_INVALID;
    }
    if (!ok) in.Fail(loader.Error);
    loader.End(!ok);
    return ok;
}

namespace {

// Reads one file into the parser in chunks; an empty file adds nothing.
bool LoadFile(Interpreter& in, const char* path, char* buffer) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return in.Fail(ERR_XML_FILE_NOT_OPENED);
    XmlLoader& loader = in.Xml.Loader;
    bool ok = true;
    bool started = false;
    for (;;) {
        size_t got = std::fread(buffer, 1, kXmlReadChunk, file);
        if (std::ferror(file)) {
            ok = in.Fail(ERR_XML_FILE_NOT_READ);
            break;
        }
        if (got == 0 && !started) break;
        if (!started && !loader.ParserSetUp()) {
            ok = in.Fail(loader.Error);
            break;
        }
        started = true;
        bool final = got < kXmlReadChunk;
        if (!loader.Feed(buffer, got, final)) {
            ok = in.Fail(loader.Error);
            break;
        }
        if (final) break;
    }
    std::fclose(file);
    return ok;
}

// One operand of a LOAD: a file name (with wildcards) and its load filter, every file it
// matches loaded in turn.
bool LoadOperandFiles(Interpreter& in, const TokenRecord* operand, char* buffer) {
    if (operand == nullptr || operand->Text == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    XmlLoader& loader = in.Xml.Loader;
    const uint32_t length = operand->Length;
    auto* text = static_cast<char*>(LocalStoreAlloc(size_t{length} + 1));
    if (text == nullptr) return in.Fail(ERR_XML_LOAD_MEMORY);
    std::memcpy(text, operand->Text, length);
    text[length] = 0;
    // The file part and the filter travel apart from here on. A document whose leading steps
    // the statement moved into a filter brings that filter apart, and its text is all name.
    const bool movedSteps = operand->Type == TK_DOCUMENT && operand->PathText != nullptr && operand->PathLength != 0;
    bool noMemory = false;
    const uint32_t nameLength = movedSteps ? length
                                           : platform::XmlFileNameLength(text, length, LocalStoreMemory, &noMemory);
    const char* filterText = movedSteps ? operand->PathText : text + nameLength;
    const uint32_t filterLength = movedSteps ? operand->PathLength : length - nameLength;
    bool ok = nameLength != 0 ? loader.SetFilter(filterText, filterLength) || in.Fail(loader.Error)
                              : in.Fail(noMemory ? ERR_XML_LOAD_MEMORY : ERR_XML_FILE_NOT_FOUND);
    char* filter = nullptr;
    if (ok && filterLength != 0) {
        // The filter outlives the name's zero byte.
        filter = static_cast<char*>(LocalStoreAlloc(size_t{filterLength} + 1));
        if (filter == nullptr) {
            ok = in.Fail(ERR_XML_LOAD_MEMORY);
        } else {
            std::memcpy(filter, filterText, filterLength);
            filter[filterLength] = 0;
            loader.State.LoadPathFilter = filter;
        }
    }
    text[nameLength] = 0;
    platform::XmlFileSearch search(LocalStoreMemory);
    if (ok && !search.Begin(text, &noMemory)) ok = in.Fail(noMemory ? ERR_XML_LOAD_MEMORY : ERR_XML_FILE_NOT_FOUND);
    while (ok) {
        bool failed = false;
        const char* path = search.Next(&failed);
        if (path == nullptr) {
            if (failed) ok = in.Fail(ERR_XML_FILE_NOT_FOUND);
            break;
        }
        ok = LoadFile(in, path, buffer);
    }
    search.End();
    loader.State.LoadPathFilter = nullptr;
    loader.State.FilterLength = 0;
    LocalStoreFree(filter);
    LocalStoreFree(text);
    return ok;
}

// The table of a whole-table write and its names; null with the run error.
const TokenArray* WritableTable(Interpreter& in, const TokenRecord* operand, TableDescriptor** table) {
    *table = operand != nullptr ? operand->Descriptor : nullptr;
    if (*table == nullptr) {
        in.Fail(ERR_INTERPRETER_OPERAND);
        return nullptr;
    }
    uint32_t error = 0;
    const TokenArray* names = WritableTable(in.Xml.TokenArrays, *table, &error);
    if (names == nullptr) in.Fail(error);
    return names;
}

}  // namespace

int32_t OpLoadXmlFiles(Interpreter& in) {
    auto* table = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (table == nullptr || !IsXmlTable(table->Descriptor)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    in.Xml.Loader.DiscardPositionCounters();
    if (!in.Xml.Loader.Begin(table->Descriptor, in.Context.Settings.XmlNodesIgnoreCase)) {
        in.Fail(in.Xml.Loader.Error);
        in.Xml.Loader.End(false);
        return 0;
    }
    auto* buffer = static_cast<char*>(LocalStoreAlloc(kXmlReadChunk));
    bool ok = buffer != nullptr || in.Fail(ERR_XML_LOAD_MEMORY);
    // The operand pushed last loads first; files of all operands number their top elements
    // on from one another.
    while (ok && in.StackTop != in.ValueStack)
        ok = LoadOperandFiles(in, reinterpret_cast<TokenRecord*>(in.PopValue()), buffer);
    LocalStoreFree(buffer);
    in.Xml.Loader.End(!ok);
    return ok ? 1 : 0;
}

int32_t OpLoadXmlString(Interpreter& in) {
    auto* table = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* text = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (table == nullptr || !IsXmlTable(table->Descriptor) || text == nullptr)
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    in.Xml.Loader.DiscardPositionCounters();
    return LoadXmlText(in, table->Descriptor, *text) ? 1 : 0;
}

int32_t OpSaveXmlFile(Interpreter& in) {
    auto* file = reinterpret_cast<TokenRecord*>(in.PopValue());
    TableDescriptor* table = nullptr;
    const TokenArray* names = WritableTable(in, reinterpret_cast<TokenRecord*>(in.PopValue()), &table);
    if (names == nullptr) return 0;
    if (file == nullptr || file->Text == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const int32_t format = in.Context.Settings.XmlFormat;
    // A name the declared encoding cannot hold fails before any file is opened or replaced.
    if (format == XML_FORMAT_ESCAPED && !NamesFitLatin1(names)) return in.FailRun(ERR_XML_NAME_NOT_LATIN1);
    char* path = static_cast<char*>(LocalStoreAlloc(size_t{file->Length} + 1));
    if (path == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    std::memcpy(path, file->Text, file->Length);
    path[file->Length] = 0;
    std::FILE* stream = std::fopen(path, file->IntValue != 0 ? "ab" : "wb");
    LocalStoreFree(path);
    if (stream == nullptr) return in.FailRun(ERR_EXPORT_FILE_NOT_OPENED);
    uint32_t error = 0;
    {
        XmlTextOut out(stream);
        XmlNodeWriter writer(names, out, format);
        if (!WriteTableRows(writer, table) || !out.Flush()) error = writer.Error();
    }
    // A file that could not be written whole, or closed, is a failed export.
    if (std::fclose(stream) != 0 && error == 0) error = ERR_EXPORT_FILE_NOT_OPENED;
    return error == 0 ? 1 : in.FailRun(error);
}

int32_t OpXmlToString(Interpreter& in) {
    TableDescriptor* table = nullptr;
    const TokenArray* names = WritableTable(in, reinterpret_cast<TokenRecord*>(in.PopValue()), &table);
    if (names == nullptr) return 0;
    XmlTextOut out(nullptr);
    XmlNodeWriter writer(names, out, in.Context.Settings.XmlFormat);
    // A table of names only gives the empty text.
    if (!WriteTableRows(writer, table)) return in.FailRun(writer.Error());
    uint32_t length = 0;
    char* text = out.TakeText(&length);
    if (text == nullptr) return in.FailRun(out.Error());
    LocalStoreFree(in.Xml.ResultText);
    in.Xml.ResultText = text;
    in.RunAffectedRows = length;
    return 1;
}

}  // namespace qarn
