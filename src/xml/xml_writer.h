// Writing node rows back as XML text: the tags rebuilt from each row's LEVEL, ATTRIB, TOKEN
// and VALUE, in one walk over rows in document order. Two forms: the file form, indented
// with TABs, one element per line, lines ending in CR LF, after a declaration line; the
// string form, the same walk with no declaration, indentation or line breaks. XmlFormat 2
// turns on the declaration and the escapes; any other setting writes the bytes as stored.
//
// The declaration names ISO-8859-1, while values and names are held as UTF-8: the file form
// writes characters U+0080 to U+00FF as their one Latin-1 byte and higher ones as character
// references, so a saved file reads back with the values it was written from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qarn {

struct StoredRow;
struct TokenArray;
struct TokenArraySet;
struct TableDescriptor;

constexpr int32_t XML_FORMAT_ESCAPED = 2;

// Where the text goes: a file (buffered here, written through the stream), or a growing
// buffer of the local heap.
class XmlTextOut {
public:
    // The file form writes to file; with file null the text is built in memory.
    explicit XmlTextOut(std::FILE* file) : file_(file) {}
    ~XmlTextOut();
    XmlTextOut(const XmlTextOut&) = delete;
    XmlTextOut& operator=(const XmlTextOut&) = delete;

    bool Put(const char* bytes, size_t count);
    bool Put(char byte) { return Put(&byte, 1); }
    // Memory: room for count bytes at the end of the text, written in place and then taken
    // into the text by Commit; null with the error when the buffer cannot grow.
    char* Reserve(size_t count);
    void Commit(size_t count) { length_ += count; }
    // Writes what the buffer holds to the file: false with 55 when the file takes it not.
    bool Flush();
    // Memory: the text with its zero byte, handed over (free it with LocalStoreFree); null
    // with the error when there is no room for the zero byte.
    char* TakeText(uint32_t* length);
    bool InFile() const { return file_ != nullptr; }
    uint32_t Error() const { return error_; }
    // Memory: the text so far (null before its first byte), and taking its end back out from
    // length on.
    const char* Data() const { return buffer_; }
    size_t Length() const { return length_; }
    void TakeBack(size_t length) {
        if (length < length_) length_ = length;
    }

private:
    bool Room(size_t count);

    std::FILE* file_;
    char* buffer_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    uint32_t error_ = 0;
};

// One walk: rows go in document order, then Finish closes what is open. Rows that break the
// rules of document order (an attribute row that does not follow its element, a name row)
// are passed over; a walk never writes an end tag it did not open.
class XmlNodeWriter {
public:
    XmlNodeWriter(const TokenArray* names, XmlTextOut& out, int32_t format);

    // The declaration line of the file form (nothing for other settings).
    bool Declaration();
    bool Row(const StoredRow* row);
    bool Finish();
    // name="value" of a row, as a start tag holds an attribute; nothing between the quotes for
    // a NULL value. Row writes an element's attributes through it; alone, it writes a node that
    // is an attribute by itself.
    bool Attribute(const StoredRow* row);
    // The walk's failure, 0 while none: the output's, 853 for a name the table lacks, 1040
    // for elements nested deeper than 255 levels.
    uint32_t Error() const;

private:
    struct OpenElement {
        uint32_t NameId;
        uint32_t Level;
    };
    bool CloseStartTag();
    bool EndTag(uint32_t nameId);
    bool Indent(uint32_t level);
    bool Name(uint32_t nameId);
    bool Text(const char* text, uint32_t length);
    bool LineEnd();
    uint32_t Depth() const { return count_ == 0 ? 0 : open_[count_ - 1].Level; }
    bool Failed(uint32_t error);

    const TokenArray* names_;
    XmlTextOut& out_;
    bool file_;
    bool escaped_;
    bool tagOpen_ = false;
    const char* text_ = nullptr;
    uint32_t textLength_ = 0;
    uint32_t error_ = 0;
    uint32_t count_ = 0;
    OpenElement open_[255];
};

// Whether every name of the array can be written in the file form's ISO-8859-1.
bool NamesFitLatin1(const TokenArray* names);

// The names of a table that a whole-table write can take: null with 1028 for a table without
// rows, 1029 for one that is not an XML table, or the names set's number.
const TokenArray* WritableTable(TokenArraySet& names, const TableDescriptor* table, uint32_t* error);
// The table's node rows, after its name rows, through the writer: the declaration, the rows
// and the closing tags, or nothing for a table of names only. False with the writer's error.
bool WriteTableRows(XmlNodeWriter& writer, const TableDescriptor* table);

// The rows of an XML table's committed list in order.
StoredRow* FirstCommittedRow(const TableDescriptor* table);
StoredRow* NextCommittedRow(const TableDescriptor* table, const StoredRow* row);

}  // namespace qarn
