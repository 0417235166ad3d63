// The XML writer, and the walk that writes a whole XML table with it (see xml_writer.h).
#include "xml/xml_writer.h"

#include <cstring>

#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "util/xml_escape.h"
#include "xml/token_array.h"
#include "xml/xml_table.h"

namespace qarn {
namespace {

// The file form's buffer is 64 KiB; the string form starts at 4088 bytes and doubles from there.
// Row fails with 1040 for a level above kMaxOpenElements, which matches the 255 entries of open_.
constexpr size_t kFileBufferSize = 0x10000;
constexpr size_t kFirstStringSize = 4088;
constexpr uint32_t kMaxOpenElements = 255;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
// Thirty-two TABs, so Indent writes deeper indentation in pieces of at most this length.
constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// A UTF-8 sequence at text: its code point and byte count, or count 0 for a byte that starts
// no well-formed sequence.
uint32_t DecodeUtf8(const uint8_t* text, size_t available, uint32_t* count) {
    const uint8_t lead = text[0];
    // F0–F4 start four bytes, E0 and up start three, and C2–DF start two. 80–C1 are continuation
    // bytes or overlong two-byte leads, so they get 0. F5–FF fall into the three-byte case here
    // and are turned away on the next line.
    uint32_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    *count = 0;
    if (length == 0 || lead > 0xF4 || available < length) return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
    // A9, (0xC3 & 0x1F) << 6 | 0x29 gives 0xE9.
    uint32_t point = lead & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        point = point << 6 | (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are no characters.
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    *count = length;
    return point;
}

// The escape of a byte in the file form, or null for a byte written as itself.
const char* FileEscape(uint8_t byte, uint32_t* length) {
    // Each length is the exact size of its escape string, since callers copy that many bytes.
    switch (byte) {
        case '\t': *length = 4; return "&#9;";
        case '\n': *length = 5; return "&#10;";
        case '\r': *length = 5; return "&#13;";
        case '"': *length = 6; return "&quot;";
        case '&': *length = 5; return "&amp;";
        case '\'': *length = 6; return "&apos;";
        case '<': *length = 4; return "&lt;";
        case '>': *length = 4; return "&gt;";
        default: return nullptr;
    }
}

// Writes UTF-8 text as ISO-8859-1: U+0080-U+00FF as one byte, higher characters as "&#N;";
// with escape, also the eight escapes of the file form. A byte that starts no UTF-8 sequence
// is written as itself.
bool PutLatin1(XmlTextOut& out, const char* text, size_t length, bool escape) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // Bytes that need no change gather in [run, i) and are written in one Put just before the next
    // replacement, or at the end.
    size_t run = 0;   // start of the bytes written as they are
    for (size_t i = 0; i < length;) {
        const uint8_t byte = bytes[i];
        uint32_t escapeLength = 0;
        const char* escaped = byte < 0x80 && escape ? FileEscape(byte, &escapeLength) : nullptr;
        if (byte < 0x80 && escaped == nullptr) {
            ++i;
            continue;
        }
        uint32_t count = 1;
        char single = 0;
        char reference[12];
        if (byte >= 0x80) {
            uint32_t point = DecodeUtf8(bytes + i, length - i, &count);
            // A byte that starts no well-formed sequence stays in the run and goes out unchanged.
            if (count == 0) {
                ++i;
                continue;
            }
            if (point <= 0xFF) {
                single = static_cast<char>(point);
                escaped = &single;
                escapeLength = 1;
            } else {
                // U+10FFFF is 1114111, seven digits, so digits[8] is enough and reference needs at
                // most 10 of its 12 bytes. For example, U+20AC becomes "&#8364;" with escapeLength
                // 4 + 3 = 7.
                uint32_t n = 0;
                char digits[8];
                do {
                    digits[n++] = static_cast<char>('0' + point % 10);
                    point /= 10;
                } while (point != 0);
                reference[0] = '&';
                reference[1] = '#';
                for (uint32_t d = 0; d < n; ++d) reference[2 + d] = digits[n - 1 - d];
                reference[2 + n] = ';';
                escaped = reference;
                escapeLength = n + 3;
            }
        }
        // The run is written before its replacement so the order is kept. i then skips all count
        // bytes of the sequence.
        if (!out.Put(text + run, i - run) || !out.Put(escaped, escapeLength)) return false;
        i += count;
        run = i;
    }
    return out.Put(text + run, length - run);
}

}  // namespace

StoredRow* FirstCommittedRow(const TableDescriptor* table) {
    return StoreOf(table).RowAt(table->Committed.First);
}

StoredRow* NextCommittedRow(const TableDescriptor* table, const StoredRow* row) {
    return StoreOf(table).RowAt(LinkOfRow(const_cast<StoredRow*>(row))->Next);
}

XmlTextOut::~XmlTextOut() { LocalStoreFree(buffer_); }

bool XmlTextOut::Room(size_t count) {
    // The strict < always leaves one spare byte, which TakeText uses for the zero byte.
    if (length_ + count < capacity_) return true;   // and one byte more for the zero byte
    if (file_ != nullptr) {
        if (capacity_ == 0) {
            buffer_ = static_cast<char*>(LocalStoreAlloc(kFileBufferSize));
            if (buffer_ == nullptr) {
                error_ = ERR_OUT_OF_LOCAL_MEMORY;
                return false;
            }
            capacity_ = kFileBufferSize;
        }
        // In the file form, running out of room empties the buffer to the file. Afterwards length_
        // is 0, so any piece smaller than the buffer fits.
        return Flush();
    }
    if (capacity_ == 0) {
        buffer_ = static_cast<char*>(LocalStoreAlloc(kFirstStringSize));
        if (buffer_ == nullptr) {
            error_ = ERR_OUT_OF_LOCAL_MEMORY;
            return false;
        }
        capacity_ = kFirstStringSize;
        if (length_ + count < capacity_) return true;
    }
    // Twice the old size and the piece; the length travels as a u32.
    uint64_t size = uint64_t{capacity_} * 2 + count;
    // Growth is twice the old size plus the piece. Example: capacity 4088 and a 200-byte piece
    // give 8376. Sizes at or above 0xFFFFFFFF are refused because TakeText reports the length as a
    // u32.
    auto* bigger = size >= 0xFFFFFFFFu ? nullptr : static_cast<char*>(LocalStoreRealloc(buffer_, static_cast<size_t>(size)));
    if (bigger == nullptr) {
        error_ = ERR_RESULT_MEMORY;
        return false;
    }
    buffer_ = bigger;
    capacity_ = static_cast<size_t>(size);
    return true;
}

bool XmlTextOut::Put(const char* bytes, size_t count) {
    // Errors are sticky: after the first one, every later Put, Reserve and Flush fails without
    // writing.
    if (error_ != 0) return false;
    if (count == 0) return true;
    if (!Room(count)) return false;
    // At this point Room has flushed the buffer, so only a piece at least as large as the whole
    // buffer bypasses it.
    if (file_ != nullptr && count >= capacity_) {
        // A piece larger than the buffer goes straight to the file.
        if (std::fwrite(bytes, 1, count, file_) == count) return true;
        error_ = ERR_EXPORT_FILE_NOT_OPENED;
        return false;
    }
    std::memcpy(buffer_ + length_, bytes, count);
    length_ += count;
    return true;
}

// The pointer holds until the next call that may grow the buffer. Only bytes actually written
// there should be committed.
char* XmlTextOut::Reserve(size_t count) {
    if (error_ != 0 || !Room(count)) return nullptr;
    return buffer_ + length_;
}

bool XmlTextOut::Flush() {
    // The string form has nothing to flush, so this only reports the error state.
    if (file_ == nullptr || length_ == 0) return error_ == 0;
    if (std::fwrite(buffer_, 1, length_, file_) != length_) {
        error_ = ERR_EXPORT_FILE_NOT_OPENED;
        return false;
    }
    length_ = 0;
    return error_ == 0;
}

char* XmlTextOut::TakeText(uint32_t* length) {
    if (error_ != 0) return nullptr;
    // When nothing was ever written, Room allocates the first buffer so that an empty text still
    // comes back as a zero byte.
    if (capacity_ == 0 && !Room(1)) return nullptr;
    buffer_[length_] = 0;
    *length = static_cast<uint32_t>(length_);
    char* text = buffer_;
    // The buffer is handed over to the caller and the object returns to empty.
    buffer_ = nullptr;
    length_ = capacity_ = 0;
    return text;
}

XmlNodeWriter::XmlNodeWriter(const TokenArray* names, XmlTextOut& out, int32_t format)
    : names_(names), out_(out), file_(out.InFile()), escaped_(format == XML_FORMAT_ESCAPED) {}

// The writer's own error (a missing name or too deep nesting) takes precedence over the output's
// error.
uint32_t XmlNodeWriter::Error() const { return error_ != 0 ? error_ : out_.Error(); }

// Only the first failure is kept. The return value is false so callers can return it directly.
bool XmlNodeWriter::Failed(uint32_t error) {
    if (error_ == 0) error_ = error;
    return false;
}

bool XmlNodeWriter::Declaration() {
    return !file_ || !escaped_ || out_.Put(kDeclaration, sizeof kDeclaration - 1);
}

bool XmlNodeWriter::LineEnd() { return !file_ || out_.Put("\r\n", 2); }

bool XmlNodeWriter::Indent(uint32_t level) {
    if (!file_) return true;
    // Level 1 gets no TAB, and level n gets n−1. For example, level 40 gets 39 TABs, written as a
    // piece of 32 and then 7.
    for (uint32_t tabs = level > 0 ? level - 1 : 0; tabs > 0;) {
        uint32_t piece = tabs < sizeof kTabs - 1 ? tabs : sizeof kTabs - 1;
        if (!out_.Put(kTabs, piece)) return false;
        tabs -= piece;
    }
    return true;
}

bool XmlNodeWriter::Name(uint32_t nameId) {
    uint32_t error = 0;
    const TokenName* name = NodeName(names_, nameId, &error);
    if (name == nullptr) return Failed(error);
    // Names are converted to Latin-1 but never escaped.
    if (file_ && escaped_) return PutLatin1(out_, name->Text, name->Length, false);
    return out_.Put(name->Text, name->Length);
}

bool XmlNodeWriter::Text(const char* text, uint32_t length) {
    if (!escaped_) return out_.Put(text, length);
    if (file_) return PutLatin1(out_, text, length, true);
    // The five characters markup may not carry bare, escaped in place in the text's buffer.
    // The escapes end at the text's zero byte, so only what they wrote is taken: a byte past a
    // zero byte inside the value would be one the buffer never received.
    char* at = out_.Reserve(length);
    // Escaping in the string form reserves the plain length first. Only when XmlEscapeExtraLength
    // reports growth does it reserve length + extra and commit the count that XmlEscapeCopy
    // returns.
    if (at == nullptr) return false;
    const uint64_t extra = XmlEscapeExtraLength(at, text);
    if (extra == 0) {
        out_.Commit(std::strlen(text));
        return true;
    }
    at = out_.Reserve(static_cast<size_t>(length + extra));
    if (at == nullptr) return false;
    out_.Commit(static_cast<size_t>(XmlEscapeCopy(at, text)));
    return true;
}

bool XmlNodeWriter::CloseStartTag() {
    // An element's value waits until its start tag closes, because its attribute rows come after
    // the element row and belong inside the tag.
    if (!tagOpen_) return true;
    tagOpen_ = false;
    if (!out_.Put('>')) return false;
    const char* text = text_;
    // text_ is cleared before writing, so the value is written once even if a later call closes
    // the tag again.
    text_ = nullptr;
    return text == nullptr || Text(text, textLength_);
}

bool XmlNodeWriter::EndTag(uint32_t nameId) {
    return out_.Put("</", 2) && Name(nameId) && out_.Put('>') && LineEnd();
}

bool XmlNodeWriter::Attribute(const StoredRow* row) {
    if (Error() != 0) return false;
    uint32_t valueLength = 0;
    const char* value = NodeValue(row, &valueLength);
    return Name(static_cast<uint32_t>(NodeToken(row))) && out_.Put("=\"", 2) &&
           (value == nullptr || Text(value, valueLength)) && out_.Put('"');
}

bool XmlNodeWriter::Row(const StoredRow* row) {
    if (Error() != 0) return false;
    const int64_t level = NodeLevel(row);
    // Rows with LEVEL below 1 are name rows and produce no output.
    if (level < 1) return true;
    const uint32_t d = Depth();
    if (NodeIsAttribute(row)) {
        // An attribute is written only while its element's start tag is still open and its level
        // equals that element's.
        if (!tagOpen_ || static_cast<uint64_t>(level) != d) return true;
        return out_.Put(' ') && Attribute(row);
    }
    uint32_t valueLength = 0;
    const char* value = NodeValue(row, &valueLength);
    // Levels on the open_ stack strictly increase and lie between 1 and 255, so count_ never
    // passes 255.
    if (level > static_cast<int64_t>(kMaxOpenElements)) return Failed(ERR_XML_NESTING_TOO_DEEP);
    const uint32_t l = static_cast<uint32_t>(level);
    if (count_ != 0) {
        if (l == d) {
            if (!CloseStartTag() || !EndTag(open_[--count_].NameId)) return false;
        } else if (l > d) {
            // When a child follows, an element with a value closes its tag with the value after
            // it. One without a value gets ">" and a line end. That second path writes ">" itself,
            // which is why tagOpen_ is cleared on the next line.
            if (text_ != nullptr ? !CloseStartTag() : !(out_.Put('>') && LineEnd())) return false;
            tagOpen_ = false;
        } else {
            if (!CloseStartTag()) return false;
            // Closing goes on until the depth falls below the new level, so a sibling at that
            // level closes too. Example: open levels 1, 2, 3 and a new row at level 2 close 3 and
            // then 2, leaving 1 open.
            for (;;) {
                if (!EndTag(open_[--count_].NameId)) return false;
                if (Depth() < l) break;
                if (!Indent(Depth())) return false;
            }
        }
    }
    const uint32_t nameId = static_cast<uint32_t>(NodeToken(row));
    open_[count_++] = OpenElement{nameId, l};
    // An empty value is not kept, so its element gets no text.
    text_ = value != nullptr && valueLength != 0 ? value : nullptr;
    textLength_ = valueLength;
    if (!Indent(l) || !out_.Put('<') || !Name(nameId)) return false;
    tagOpen_ = true;
    return true;
}

bool XmlNodeWriter::Finish() {
    if (Error() != 0 || !CloseStartTag()) return false;
    while (count_ != 0) {
        if (!EndTag(open_[--count_].NameId)) return false;
        // Before each end tag that follows, this writes the indentation of the element being
        // closed.
        if (Depth() > 1 && !Indent(Depth())) return false;
    }
    return Error() == 0;
}

bool NamesFitLatin1(const TokenArray* names) {
    for (uint32_t i = 0; i < names->Count; ++i) {
        const TokenName& name = names->Names[i];
        const auto* bytes = reinterpret_cast<const uint8_t*>(name.Text);
        for (uint32_t at = 0; bytes != nullptr && at < name.Length;) {
            uint32_t count = 1;
            if (bytes[at] >= 0x80) {
                uint32_t point = DecodeUtf8(bytes + at, name.Length - at, &count);
                // Bytes that start no sequence are counted one at a time and pass, since PutLatin1
                // writes them as they are. Only a character above U+00FF fails.
                if (count == 0) count = 1;
                else if (point > 0xFF) return false;
            }
            at += count;
        }
    }
    return true;
}

const TokenArray* WritableTable(TokenArraySet& names, const TableDescriptor* table, uint32_t* error) {
    // The empty check comes first, so an empty table that is not an XML table also gets 1028.
    if (table->Committed.Count == 0) {
        *error = ERR_XML_EXPORT_EMPTY;
        return nullptr;
    }
    if (!IsXmlTable(table)) {
        *error = ERR_XML_EXPORT_NOT_XML;
        return nullptr;
    }
    return names.Get(table, error);
}

bool WriteTableRows(XmlNodeWriter& writer, const TableDescriptor* table) {
    // The first node row after the name rows: a table of names only writes nothing.
    const StoredRow* row = FirstCommittedRow(table);
    while (row != nullptr && NodeLevel(row) == 0) row = NextCommittedRow(table, row);
    // A table of names only gets no declaration either.
    if (row == nullptr) return true;
    if (!writer.Declaration()) return false;
    for (; row != nullptr; row = NextCommittedRow(table, row))
        if (!writer.Row(row)) return false;
    return writer.Finish();
}

}  // namespace qarn
