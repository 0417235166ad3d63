// Delimited text: whole SQL tables in and out as one record per line, the fields in column
// order between separator bytes, from and to files and memory. The functions walk and fill the
// table through its store, without SQL, under the database mutex and the table's lock: import
// holds it for writing, export for reading, as a statement would; inside a transaction the
// table stays in the LockList, so imported rows are the transaction's to commit or undo.
//
// Nothing is quoted or escaped: a value holding the separator or the line end is written as it
// is and does not read back as one field. That is the format hosts exchange; they choose the
// separator to suit their data.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "instance/call_table.h"
#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/row_access.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/date_format.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

constexpr size_t kImportChunk = 0x100000;
// Below the heap's mapping threshold, so the same break pages serve every memory import.
constexpr size_t kTextPiece = 0x10000;
constexpr uint32_t kMaxLineFields = 256;
constexpr size_t kFirstExportSize = 4088;

char SeparatorOf(char given) { return given == 0 ? '\t' : given; }

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Reads lines into the table: each complete line of a writable text is cut into fields in
// place, converted by the columns and inserted with the instance's transaction state.
class LineImporter {
public:
    LineImporter(Instance* in, TableDescriptor* table, char separator, char lineEnd, bool checkLengths)
        : in_(in), table_(table), separator_(SeparatorOf(separator)),
          lineEnd_(lineEnd == 0 || lineEnd == '\n' ? '\r' : lineEnd), checkLengths_(checkLengths) {}

    // Imports the complete lines of text[0..length); *used gets the start of the unfinished
    // line that follows them. False when the import ends (the instance has the number).
    bool Lines(char* text, size_t length, size_t* used) {
        size_t start = 0;
        if (skipLineFeed_ && length > 0) {
            if (text[0] == '\n') start = 1;
            skipLineFeed_ = false;
        }
        for (size_t pos = start; pos < length;) {
            auto* hit = static_cast<char*>(std::memchr(text + pos, lineEnd_, length - pos));
            if (hit == nullptr) break;
            if (!Line(text + start, hit)) return false;
            size_t next = static_cast<size_t>(hit - text) + 1;
            // A CR LF line end reads as a CR one, also when the LF is in the next chunk.
            if (lineEnd_ == '\r') {
                if (next < length) {
                    if (text[next] == '\n') ++next;
                } else {
                    skipLineFeed_ = true;
                }
            }
            start = pos = next;
        }
        *used = start;
        return true;
    }

    int32_t Inserted() const { return inserted_; }

private:
    // One line [begin, end), where end is its line-end byte.
    bool Line(char* begin, char* end) {
        char* fields[kMaxLineFields];
        uint32_t lengths[kMaxLineFields];
        uint32_t count = 0;
        for (char* p = begin;;) {
            auto* q = static_cast<char*>(std::memchr(p, separator_, static_cast<size_t>(end - p)));
            if (q == nullptr) q = end;
            if (count == kMaxLineFields) return in_->Fail(ERR_IMPORT_TOO_MANY_FIELDS) != 0;
            fields[count] = p;
            lengths[count] = static_cast<uint32_t>(q - p);
            ++count;
            *q = 0;   // a separator or the line end: the field ends in a zero byte
            if (q == end) break;
            p = q + 1;
        }
        if (count != table_->ColumnCount) return true;

        for (uint32_t c = 0; c < count; ++c) {
            values_[c] = ColumnValue{nullptr, 0, 0};
            if (lengths[c] != 0 && !Convert(c, fields[c], lengths[c])) return false;
        }
        int error = 0;
        if (InsertRow(table_, in_->TransactionActive != 0, values_, &error) == nullptr) return in_->Fail(error) != 0;
        ++inserted_;
        return true;
    }

    bool Convert(uint32_t c, char* field, uint32_t length) {
        ColumnValue& value = values_[c];
        switch (table_->StorageClasses[c]) {
            case SC_INT64:
                numbers_[c].Int = IntegerOf(table_->TypeKeywords[c], field, length);
                value = ColumnValue{&numbers_[c], 8, 0};
                break;
            case SC_COUNTER:
                numbers_[c].Int = ParseInt64(field);
                value = ColumnValue{&numbers_[c], 8, 0};
                break;
            case SC_DOUBLE:
                numbers_[c].Double = ParseDouble(field, static_cast<int32_t>(length));
                value = ColumnValue{&numbers_[c], 8, 0};
                break;
            case SC_BOOL:
                value = ColumnValue{ParseInt32(field) != 0 ? field : nullptr, 1, 0};
                break;
            case SC_STRING:
                while (length > 0 && field[length - 1] == ' ') --length;
                if (checkLengths_ && length > table_->DeclaredSizes[c]) return in_->Fail(ERR_STRING_TOO_LONG) != 0;
                value = ColumnValue{field, length, 0};
                break;
            case SC_BLOB: {
                // The bytes take the place of their digits, which are read ahead of them.
                uint32_t bytes = length / 2;
                for (uint32_t i = 0; i < bytes; ++i)
                    field[i] = static_cast<char>(HexNibble(field[2 * i]) << 4 | HexNibble(field[2 * i + 1]));
                value = ColumnValue{field, bytes, 0};
                break;
            }
            default:
                break;
        }
        return true;
    }

    // A date or time that does not read is stored as INVALID_TICKS; its number is left for
    // the host and the import goes on.
    int64_t IntegerOf(int32_t type, const char* field, uint32_t length) {
        DateTimeText scratch;
        int32_t error = 0;
        DateTimeTicks ticks = 0;
        switch (type) {
            case TK_SMALLINT: case TK_SHORT: case TK_LONG: case TK_INTEGER: case TK_INT:
                return ParseInt64(field);
            case TK_DATE:
                ticks = ParseDate(&scratch, field, static_cast<int32_t>(length), in_->InputDateOrder, &error);
                break;
            case TK_TIME:
                ticks = ParseTime(&scratch, field, static_cast<int32_t>(length), &error);
                break;
            case TK_DATETIME:
                ticks = ParseDateTime(&scratch, field, static_cast<int32_t>(length), in_->InputDateOrder, &error);
                break;
            default:
                return 0;
        }
        if (ticks == INVALID_TICKS && error != 0) in_->ErrorNumber = error;
        return ticks;
    }

    union Number {
        int64_t Int;
        double Double;
    };

    Instance* in_;
    TableDescriptor* table_;
    char separator_;
    char lineEnd_;
    bool checkLengths_;
    bool skipLineFeed_ = false;
    int32_t inserted_ = 0;
    ColumnValue values_[kMaxColumns];
    Number numbers_[kMaxColumns];
};

// Feeds the importer a buffer of text at a time. `fill(to, room)` appends up to `room` bytes
// of the source and returns how many, 0 once it is used up; an unfinished line moves to the
// front of the buffer and the next piece is read behind it. A line that does not end within a
// full buffer is refused (`maxSize` reached: 819) or makes the buffer twice as large. False
// when the import ended early.
template <class Fill, class AtEnd>
bool ImportPieces(Instance* in, LineImporter& importer, size_t size, size_t maxSize, Fill fill, AtEnd atEnd) {
    auto* buffer = static_cast<char*>(LocalStoreAlloc(size));
    if (buffer == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    bool ok = true;
    size_t held = 0;
    for (;;) {
        size_t got = fill(buffer + held, size - held);
        if (got == 0) break;   // what follows the last line end is not read
        size_t filled = held + got;
        size_t used = 0;
        if (!importer.Lines(buffer, filled, &used)) {
            ok = false;
            break;
        }
        if (used == 0 && filled == size) {
            if (atEnd()) break;
            auto* bigger = size < maxSize ? static_cast<char*>(LocalStoreRealloc(buffer, size * 2)) : nullptr;
            if (bigger == nullptr) {
                ok = in->Fail(size < maxSize ? ERR_OUT_OF_LOCAL_MEMORY : ERR_IMPORT_LINE_TOO_LONG) != 0;
                break;
            }
            buffer = bigger;
            size *= 2;
        }
        held = filled - used;
        std::memmove(buffer, buffer + used, held);
    }
    LocalStoreFree(buffer);
    return ok;
}

// A file is read in chunks of the import buffer, which holds the longest line.
bool ImportFile(Instance* in, LineImporter& importer, std::FILE* file) {
    return ImportPieces(
        in, importer, kImportChunk, kImportChunk,
        [file](char* to, size_t room) { return std::fread(to, 1, room, file); },
        [file] { return std::fgetc(file) == EOF; });
}

// The host's text is copied a piece at a time into a buffer that the heap hands out again and
// again, rather than whole into fresh pages: fields are cut in the copy, never in the host's
// text. Lines may be of any length; the buffer grows to hold one.
bool ImportText(Instance* in, LineImporter& importer, const char* text) {
    return ImportPieces(
        in, importer, kTextPiece, SIZE_MAX / 2,
        [&text](char* to, size_t room) {
            size_t got = strnlen(text, room);
            std::memcpy(to, text, got);
            text += got;
            return got;
        },
        [&text] { return *text == 0; });
}

// Where export text goes: a file, or a growing buffer of the local heap.
class TextOut {
public:
    explicit TextOut(std::FILE* file) : file_(file) {}
    TextOut() = default;
    ~TextOut() {
        if (buffer_ != nullptr) LocalStoreFree(buffer_);
    }

    bool Put(const char* bytes, size_t count) {
        if (file_ != nullptr) {
            if (std::fwrite(bytes, 1, count, file_) == count) return true;
            error_ = ERR_EXPORT_FILE_NOT_OPENED;
            return false;
        }
        if (!Room(count)) return false;
        std::memcpy(buffer_ + length_, bytes, count);
        length_ += count;
        return true;
    }
    bool Put(char byte) { return Put(&byte, 1); }
    bool Blanks(uint32_t count) {
        static const char kBlanks[] = "                                ";
        for (; count > 0;) {
            uint32_t piece = count < sizeof kBlanks - 1 ? count : sizeof kBlanks - 1;
            if (!Put(kBlanks, piece)) return false;
            count -= piece;
        }
        return true;
    }
    // Memory: ends the text with its zero byte and hands over the buffer.
    char* TakeText(uint32_t* length) {
        if (!Room(1)) return nullptr;
        buffer_[length_] = 0;
        *length = static_cast<uint32_t>(length_);
        char* text = buffer_;
        buffer_ = nullptr;
        return text;
    }
    bool InFile() const { return file_ != nullptr; }
    int Error() const { return error_; }

private:
    // Room for count more bytes and a zero byte after them.
    bool Room(size_t count) {
        if (buffer_ != nullptr && length_ + count < size_) return true;
        uint64_t size = size_ == 0 ? kFirstExportSize : uint64_t{size_} * 2;
        while (size <= uint64_t{length_} + count) size *= 2;
        // The text's length travels as a u32.
        if (size > 0xFFFFFFFFu || size > SIZE_MAX) {
            error_ = ERR_OUT_OF_LOCAL_MEMORY;
            return false;
        }
        auto* bigger = static_cast<char*>(LocalStoreRealloc(buffer_, static_cast<size_t>(size)));
        if (bigger == nullptr) {
            error_ = ERR_OUT_OF_LOCAL_MEMORY;
            return false;
        }
        buffer_ = bigger;
        size_ = static_cast<size_t>(size);
        return true;
    }

    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t length_ = 0;
    int error_ = 0;
};

// Writes one column's field of a row; a NULL, or a type with no text, writes nothing.
bool WriteField(TextOut& out, Instance* in, const TableDescriptor* table, const StoredRow* row, uint32_t c) {
    if (RowIsNull(row, c)) return true;
    const uint32_t storageClass = table->StorageClasses[c];
    const uint32_t field = table->FieldOffsets[c];
    const bool text = storageClass == SC_STRING || storageClass == SC_BLOB;
    const bool number = storageClass == SC_INT64 || storageClass == SC_COUNTER || storageClass == SC_DOUBLE;
    char digits[kDoubleTextSize];
    switch (table->TypeKeywords[c]) {
        case TK_VARCHAR: case TK_TEXT: case TK_GUID: case TK_STRING_LITERAL:
        case TK_CHAR: case TK_CHARACTER: {
            if (!text) return true;
            uint32_t length = 0;
            const char* bytes = RowGetVarData(row, field, &length);
            if (!out.Put(bytes, length)) return false;
            // Files carry fixed-width texts at their width; memory gets the text as stored.
            bool fixed = table->TypeKeywords[c] == TK_CHAR || table->TypeKeywords[c] == TK_CHARACTER;
            uint32_t width = table->DeclaredSizes[c];
            if (fixed && out.InFile() && width != kUnsizedText && length < width) return out.Blanks(width - length);
            return true;
        }
        case TK_BOOL: case TK_BOOLEAN: case TK_YESNO:
            if (storageClass != SC_BOOL) return true;
            return out.Put(RowGetBool(row, c) ? '1' : '0');
        case TK_SMALLINT: case TK_SHORT: case TK_LONG: case TK_INTEGER: case TK_INT:
            if (!number) return true;
            return out.Put(digits, static_cast<size_t>(Int64ToDecimal(RowGetInt64(row, field), digits)));
        case TK_COUNTER:
            if (!number) return true;
            return out.Put(digits, static_cast<size_t>(
                UInt64ToDecimal(static_cast<uint64_t>(RowGetInt64(row, field)), digits)));
        case TK_SINGLE: case TK_FLOAT: case TK_DOUBLE: case TK_CURRENCY: case TK_REAL:
        case TK_INTEGER_LITERAL: {
            if (!number) return true;
            double value = storageClass == SC_DOUBLE ? RowGetDouble(row, field)
                                                     : static_cast<double>(RowGetInt64(row, field));
            return out.Put(digits, static_cast<size_t>(DoubleToFixedText(value, digits)));
        }
        case TK_DATE: case TK_TIME: case TK_DATETIME: {
            if (!number) return true;
            const char* pattern = table->TypeKeywords[c] == TK_DATE   ? in->OutputDateFormat
                                  : table->TypeKeywords[c] == TK_TIME ? in->OutputTimeFormat
                                                                      : in->OutputDateTimeFormat;
            DateTimeText scratch;
            char formatted[kFormattedDateSize];
            int32_t length = FormatDateTime(&scratch, formatted, sizeof formatted, pattern, RowGetInt64(row, field));
            return out.Put(formatted, static_cast<size_t>(length));
        }
        case TK_BLOB: case TK_LONGBINARY: {
            if (!text) return true;
            static const char kHex[] = "0123456789ABCDEF";
            uint32_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(RowGetVarData(row, field, &length));
            for (uint32_t i = 0; i < length; ++i) {
                char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
                if (!out.Put(pair, 2)) return false;
            }
            return true;
        }
        default:
            return true;
    }
}

// Writes every record in table order (committed rows, then pending inserts); the count, or
// -1 when the text could not be written.
int32_t WriteRecords(TextOut& out, Instance* in, const TableDescriptor* table, char separator, char lineEnd) {
    separator = SeparatorOf(separator);
    if (lineEnd == 0) lineEnd = '\n';
    int32_t count = 0;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        for (uint32_t c = 0; c < table->ColumnCount; ++c) {
            if (c > 0 && !out.Put(separator)) return -1;
            if (!WriteField(out, in, table, row, c)) return -1;
        }
        if (lineEnd == '\n' ? !out.Put("\r\n", 2) : !out.Put(lineEnd)) return -1;
        ++count;
    }
    return count;
}

bool WriteHeader(TextOut& out, const TableDescriptor* table, char separator, char lineEnd) {
    separator = SeparatorOf(separator);
    if (lineEnd == 0) lineEnd = '\n';
    for (uint32_t c = 0; c < table->ColumnCount; ++c) {
        if (c > 0 && !out.Put(separator)) return false;
        const char* name = table->ColumnNames[c];
        if (!out.Put(name, strnlen(name, kMaxNameLength))) return false;
    }
    return lineEnd == '\n' ? out.Put("\r\n", 2) : out.Put(lineEnd);
}

}  // namespace

int32_t Instance::Import(const char* tableName, const char* fileName, char fieldSeparator, char lineEnd) {
    if (tableName == nullptr) return Fail(ERR_IMPORT_NO_TABLE_NAME);
    if (fileName == nullptr) return Fail(ERR_IMPORT_NO_FILE_NAME);
    // Opened before the wait, so no other process waits on this one's file system; a failure
    // is reported after the table's own errors.
    std::FILE* file = std::fopen(fileName, "rb");
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    TableDescriptor* table = FindAndLockTableForCall(
        this,
        [&]() -> TableDescriptor* {
            TableDescriptor* found = FindTransferTable(this, tableName, true, TABLE_KIND_SQL, ERR_IMPORT_XML_TABLE);
            if (found == nullptr || file != nullptr) return found;
            Fail(ERR_CANNOT_OPEN_IMPORT);
            return nullptr;
        },
        true, &before);
    if (table != nullptr) {
        LineImporter importer(this, table, fieldSeparator, lineEnd, true);
        bool ok = ImportFile(this, importer, file);
        EndTableCall(this, table, before);
        // Rows inserted before an import ends early stay.
        if (ok) result = importer.Inserted() != 0 ? importer.Inserted() : Fail(ERR_NO_ROWS_IMPORTED);
    }
    ReleaseDatabase();
    if (file != nullptr) std::fclose(file);
    return result;
}

int32_t Instance::ImportFromMemory(const char* tableName, const char* text, char fieldSeparator, char lineEnd) {
    if (tableName == nullptr) return Fail(ERR_IMPORT_NO_TABLE_NAME);
    if (text == nullptr) return Fail(ERR_IMPORT_TEXT_NULL);
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    TableDescriptor* table = FindAndLockTableForCall(
        this, [&] { return FindTransferTable(this, tableName, true, TABLE_KIND_SQL, ERR_IMPORT_MEMORY_XML_TABLE); },
        true, &before);
    if (table != nullptr) {
        LineImporter importer(this, table, fieldSeparator, lineEnd, false);
        if (ImportText(this, importer, text))
            result = importer.Inserted() != 0 ? importer.Inserted() : Fail(ERR_NO_ROWS_IMPORTED);
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

int32_t Instance::Export(const char* tableName, const char* fileName, int32_t append, int32_t header,
                         char fieldSeparator, char lineEnd) {
    if (tableName == nullptr) return Fail(ERR_EXPORT_NO_TABLE_NAME);
    if (fileName == nullptr) return Fail(ERR_EXPORT_NO_FILE_NAME);
    WaitForDatabase();
    int32_t result = 0;
    uint32_t before = UNLOCKED;
    // Every kind of table is written, XML tables column by column like any other.
    TableDescriptor* table =
        FindAndLockTableForCall(this, [&] { return FindTransferTable(this, tableName, false, 0, 0); }, false, &before);
    if (table != nullptr) {
        // Opened once the table is known and locked: a failed export replaces no file.
        std::FILE* file = std::fopen(fileName, append ? "ab" : "wb");
        if (file == nullptr) {
            Fail(ERR_EXPORT_FILE_NOT_OPENED);
        } else {
            TextOut out(file);
            int32_t count = header && !WriteHeader(out, table, fieldSeparator, lineEnd)
                                ? -1
                                : WriteRecords(out, this, table, fieldSeparator, lineEnd);
            if (std::fclose(file) != 0) count = -1;
            if (count < 0) Fail(ERR_EXPORT_FILE_NOT_OPENED);
            else result = count != 0 ? count : Fail(ERR_NO_ROWS_EXPORTED);
        }
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

const char* Instance::ExportToMemory(const char* tableName, uint32_t* length, char fieldSeparator, char lineEnd) {
    if (tableName == nullptr) {
        Fail(ERR_EXPORT_NO_TABLE_NAME);
        return nullptr;
    }
    WaitForDatabase();
    const char* result = nullptr;
    uint32_t before = UNLOCKED;
    TableDescriptor* table = FindAndLockTableForCall(
        this, [&] { return FindTransferTable(this, tableName, false, TABLE_KIND_SQL, ERR_EXPORT_MEMORY_XML_TABLE); },
        false, &before);
    if (table != nullptr) {
        TextOut out;
        uint32_t textLength = 0;
        char* text = WriteRecords(out, this, table, fieldSeparator, lineEnd) < 0 ? nullptr : out.TakeText(&textLength);
        if (text == nullptr) {
            // The earlier text stays the instance's until a new one replaces it.
            Fail(out.Error());
        } else {
            if (ResultBuffer != nullptr) LocalStoreFree(ResultBuffer);
            ResultBuffer = text;
            if (length != nullptr) *length = textLength;
            result = text;
        }
        EndTableCall(this, table, before);
    }
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
