// The shredder and its POSITION counters (see xml_loader.h).
#include "xml/xml_loader.h"

#include <cstring>

#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "storage/xml_memory_suite.h"
#include "util/error_messages.h"
#include "util/hashing.h"
#include "xml/token_array.h"
#include "xml/xml_table.h"

namespace qarn {
namespace {

// A step's digits go into the PATH whole, and an attribute's PATH is made past its element's:
// both run at most the digits' room past the longest PATH a load makes.
static_assert(kMaxNodePathLength <= kXmlPathCapacity &&
              sizeof(XmlNameId::Digits) <= sizeof(XmlLoadState::PathText) - kXmlPathCapacity - 1);

// Expat's calling convention; the parser's user data is the loader.
void XMLCALL XmlOnStartElement(void* loader, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlLoader*>(loader)->StartElement(name, attributes);
}
void XMLCALL XmlOnEndElement(void* loader, const XML_Char* name) { static_cast<XmlLoader*>(loader)->EndElement(name); }
void XMLCALL XmlOnCharacterData(void* loader, const XML_Char* text, int length) {
    static_cast<XmlLoader*>(loader)->CharacterData(text, length);
}

bool IsWrapper(const char* name) {
    return name[0] == kXmlWrapperName[0] && std::strcmp(name, kXmlWrapperName) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Equal bytes, compared a word at a time without reading past either text: the last word
// overlaps the one before it where the length is not a multiple of eight. Names are short and
// compared at every element and attribute.
bool SameBytes(const char* a, const char* b, uint32_t length) {
    const auto load8 = [](const char* p) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    const auto load4 = [](const char* p) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    if (length >= 8) {
        for (uint32_t i = 0; i + 8 < length; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + length - 8) == load8(b + length - 8);
    }
    if (length >= 4) return load4(a) == load4(b) && load4(a + length - 4) == load4(b + length - 4);
    for (uint32_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

uint32_t Decimal(uint32_t value, char* out) {
    uint32_t n = 1;
    for (uint32_t rest = value; rest >= 10; rest /= 10) ++n;
    for (uint32_t i = n; i-- > 0; value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return n;
}

StoredRow* CommittedAfter(const TableStore& store, StoredRow* row) { return store.RowAt(LinkOfRow(row)->Next); }

// Takes the rows and names added since the mark out of the table, with their keys.
void UndoLoad(TableDescriptor* table, const XmlLoadMark& mark) {
    TableStore store = StoreOf(table);
    // New names stand in front of the first row the load found.
    StoredRow* row = store.RowAt(table->Committed.First);
    while (row != nullptr && row != mark.FirstRow && NodeLevel(row) == 0) {
        StoredRow* next = CommittedAfter(store, row);
        uint32_t length = 0;
        const char* name = NodeValue(row, &length);
        IndexKey key;
        int error = 0;
        const char* id = table->TableIdText;
        if (name != nullptr && key.Append(id, static_cast<uint32_t>(strnlen(id, sizeof table->TableIdText))) &&
            key.Append(".T.", 3) && key.Append(name, length))
            store.Keys().Delete(key.Text(), &error);
        store.ListUnlink(&table->Committed, row);
        FreeNodeRow(table, row);
        row = next;
    }
    // New nodes follow the last row it found. They go newest first: a row's chain nodes went in at
    // the heads of their key chains, so each is still at the head when it is taken out, where the
    // oldest first would walk every chain to its end once per row.
    row = store.RowAt(table->Committed.Last);
    while (row != nullptr && row != mark.LastRow) {
        StoredRow* previous = store.RowAt(LinkOfRow(row)->Prev);
        RemoveRowKeys(store.Keys(), row, table);
        store.ListUnlink(&table->Committed, row);
        FreeNodeRow(table, row);
        row = previous;
    }
    Put(table->NameCounter, mark.NameCounter);
    Put(table->Counter, mark.NodeCounter);
}

}  // namespace

bool XmlLoader::Stop(uint32_t error) {
    XmlLoadState& s = State;
    if (s.Failure == 0) s.Failure = error != 0 ? error : uint32_t{ERR_XML_LOAD_MEMORY};
    if (s.Parser != nullptr) XML_StopParser(s.Parser, XML_FALSE);
    return false;
}

bool XmlLoader::Begin(TableDescriptor* target, bool ignoreCase) {
    XmlLoadState& s = State;
    s.LoadTarget = nullptr;
    Error = 0;
    IgnoreCase = ignoreCase;
    if (s.TextBuffer == nullptr) {
        // Texts of any length are kept: the buffer starts small and grows with the text.
        constexpr uint32_t kFirstTextCapacity = 0x10000;
        s.TextBuffer = static_cast<char*>(LocalStoreAlloc(kFirstTextCapacity));
        if (s.TextBuffer == nullptr) return Fail(ERR_XML_LOAD_MEMORY);
        s.TextCapacity = kFirstTextCapacity;
    }
    if (s.NameCache == nullptr) {
        constexpr size_t kCacheBytes = kXmlNameCacheEntries * sizeof(XmlNameCacheEntry);
        void* block = LocalStoreAlloc(kCacheBytes + kXmlNextNameSlots * sizeof(XmlNextName));
        if (block == nullptr) return Fail(ERR_XML_LOAD_MEMORY);
        s.NameCache = static_cast<XmlNameCacheEntry*>(block);
        s.NextNames = reinterpret_cast<XmlNextName*>(static_cast<char*>(block) + kCacheBytes);
    }
    for (uint32_t i = 0; i < kXmlNameCacheEntries; ++i) s.NameCache[i].Length = 0;
    std::memset(static_cast<void*>(s.NextNames), 0, kXmlNextNameSlots * sizeof(XmlNextName));
    s.PreviousChild[0] = 0;
    if (s.KeyEnds == nullptr) {
        s.KeyEnds = static_cast<NodeKeyEnds*>(LocalStoreAlloc(sizeof(NodeKeyEnds)));
        if (s.KeyEnds == nullptr) return Fail(ERR_XML_LOAD_MEMORY);
    }
    // The ends a load keeps hold for its own table only.
    std::memset(static_cast<void*>(s.KeyEnds), 0, sizeof(NodeKeyEnds));
    if (target != CountedTable) CountedTable = nullptr;
    s.LoadTarget = target;
    s.LoadPathFilter = nullptr;
    s.FilterLength = s.FilterParentLength = 0;
    s.PathLimit = NodePathLimit(target);
    s.MatchLength = s.UnmatchedDepth = s.PathLength = s.PathDepth = 0;
    s.LevelCounter = 1;
    s.TextLength = 0;
    s.ElementPending = 0;
    s.PendingCount = 0;
    s.Failure = 0;
    TableStore store = StoreOf(target);
    s.Mark = XmlLoadMark{store.RowAt(target->Committed.First), store.RowAt(target->Committed.Last),
                         target->NameCounter, target->Counter};
    // Names of stored nodes are permanent: interning gives no statement-scoped ones meanwhile.
    s.RestorePersistent = (target->KindFlags & TABLE_KIND_PERSISTENT_XML) != 0;
    Put(target->KindFlags, target->KindFlags & ~static_cast<uint32_t>(TABLE_KIND_PERSISTENT_XML));
    return true;
}

bool XmlLoader::SetFilter(const char* filter, uint32_t length) {
    XmlLoadState& s = State;
    s.LoadPathFilter = length != 0 ? filter : nullptr;
    s.FilterLength = length;
    s.LevelCounter = length != 0 ? 0 : 1;
    s.MatchLength = s.UnmatchedDepth = 0;
    s.FilterParentLength = 0;
    if (length == 0 || (length >= 2 && filter[1] == '/')) return true;
    // A filter of single slashes is matched against the path of open elements, which holds as
    // much as a PATH does.
    if (length > kXmlPathCapacity) return Fail(ERR_XML_MATCH_PATH_TOO_LONG);
    for (uint32_t i = length; i-- > 0;)
        if (filter[i] == '/') {
            s.FilterParentLength = i;
            break;
        }
    return true;
}

bool XmlLoader::ParserSetUp() {
    XmlLoadState& s = State;
    if (s.Parser != nullptr) {
        if (!XML_ParserReset(s.Parser, nullptr)) return Fail(XmlErrorToCode(XML_ERROR_NO_MEMORY));
    } else {
        s.Parser = XML_ParserCreate_MM(nullptr, &XmlMemorySuite, nullptr);
        if (s.Parser == nullptr) return Fail(XmlErrorToCode(XML_ERROR_NO_MEMORY));
    }
    // No external entity or DTD is ever read: no handler for them is set.
    XML_SetUserData(s.Parser, this);
    XML_SetElementHandler(s.Parser, XmlOnStartElement, XmlOnEndElement);
    XML_SetCharacterDataHandler(s.Parser, XmlOnCharacterData);
    return true;
}

bool XmlLoader::Feed(const char* text, size_t length, bool final) {
    XmlLoadState& s = State;
    // Expat copies what it is given into a buffer of its own, doubled until the piece fits: a
    // whole text would get a block up to twice its size, all of whose pages the heap sets up.
    // Pieces copied straight into Expat's buffer keep it at one small block that stays in the
    // cache; Expat counting lines and columns over every piece but the last costs less.
    constexpr size_t kPiece = size_t{64} << 10;
    if (length == 0) return Parsed(XML_Parse(s.Parser, text, 0, final));
    do {
        const size_t piece = length < kPiece ? length : kPiece;
        length -= piece;
        void* buffer = XML_GetBuffer(s.Parser, static_cast<int>(piece));
        if (buffer == nullptr) return Parsed(XML_STATUS_ERROR);
        std::memcpy(buffer, text, piece);
        if (!Parsed(XML_ParseBuffer(s.Parser, static_cast<int>(piece), final && length == 0))) return false;
        text += piece;
    } while (length != 0);
    return true;
}

bool XmlLoader::Parsed(int status) {
    if (status == XML_STATUS_OK) return true;
    XmlLoadState& s = State;
    return Fail(s.Failure != 0 ? s.Failure : static_cast<uint32_t>(XmlErrorToCode(XML_GetErrorCode(s.Parser))));
}

void XmlLoader::End(bool failed) {
    XmlLoadState& s = State;
    TableDescriptor* table = s.LoadTarget;
    for (uint32_t i = 0; i < s.PendingCount; ++i) FreeNodeRow(table, s.PendingAttributes[i]);
    s.PendingCount = 0;
    if (failed && table != nullptr) {
        UndoLoad(table, s.Mark);
        if (Names != nullptr) Names->Forget(table);
    }
    if (s.Parser != nullptr) XML_ParserFree(s.Parser);
    s.Parser = nullptr;
    LocalStoreFree(s.TextBuffer);
    s.TextBuffer = nullptr;
    s.TextCapacity = s.TextLength = 0;
    LocalStoreFree(s.NameCache);
    s.NameCache = nullptr;
    s.NextNames = nullptr;
    LocalStoreFree(s.KeyEnds);
    s.KeyEnds = nullptr;
    LocalStoreFree(s.PendingAttributes);
    s.PendingAttributes = nullptr;
    s.PendingCapacity = 0;
    if (table != nullptr && s.RestorePersistent) Put(table->KindFlags, table->KindFlags | TABLE_KIND_PERSISTENT_XML);
    s.RestorePersistent = 0;
    s.LoadTarget = nullptr;
}

const XmlNameId* XmlLoader::NextName(const char* name, uint32_t parent, uint32_t previous, XmlNameId* scratch) {
    XmlLoadState& s = State;
    // Parents and names are small numbers: every bit of both goes into the slot's.
    uint32_t mixed = parent * 0x9E3779B1u + previous;
    mixed = (mixed ^ mixed >> 15) * 0x2C1B3C6Du;
    XmlNextName& next = s.NextNames[(mixed ^ mixed >> 16) % kXmlNextNameSlots];
    if (next.Entry != 0 && next.Parent == parent && next.Previous == previous) {
        XmlNameCacheEntry& entry = s.NameCache[next.Entry - 1];
        // Byte by byte: the name ends at its zero byte, which no byte of the entry matches.
        uint32_t i = 0;
        while (i < entry.Length && name[i] == entry.Name[i]) ++i;
        if (i == entry.Length && name[i] == 0) return &entry.Id;
    }
    uint32_t index = kXmlNameCacheEntries;
    const XmlNameId* named = InternName(name, scratch, &index);
    if (index < kXmlNameCacheEntries) next = XmlNextName{parent, previous, index + 1};
    return named;
}

const XmlNameId* XmlLoader::InternName(const char* name, XmlNameId* scratch, uint32_t* index) {
    XmlLoadState& s = State;
    const auto length = static_cast<uint32_t>(strnlen(name, kXmlCachedNameBytes));
    const uint32_t hash = HashBytes(name, length);
    // Two slots per hash, so that two names of one document that meet in a slot do not take
    // turns asking the dictionary.
    XmlNameCacheEntry* entry = nullptr;
    if (name[length] == 0) {
        const uint32_t slot = (hash ^ hash >> 16) % kXmlNameCacheEntries;
        XmlNameCacheEntry* first = &s.NameCache[slot];
        if (first->Length == length && SameBytes(first->Name, name, length)) {
            *index = slot;
            return &first->Id;
        }
        XmlNameCacheEntry* second = &s.NameCache[(slot + 1) % kXmlNameCacheEntries];
        if (second->Length == length && SameBytes(second->Name, name, length)) {
            *index = (slot + 1) % kXmlNameCacheEntries;
            return &second->Id;
        }
        entry = first->Length == 0 ? first : second;
    }
    int error = 0;
    const uint32_t nameId = InternNodeName(s.LoadTarget, name, IgnoreCase, &error);
    if (nameId == 0) {
        Stop(static_cast<uint32_t>(error));
        return nullptr;
    }
    XmlNameId* id = scratch;
    if (entry != nullptr && length != 0) {
        entry->Length = length;
        std::memcpy(entry->Name, name, length);
        id = &entry->Id;
        *index = static_cast<uint32_t>(entry - s.NameCache);
    }
    id->NameId = nameId;
    id->DigitCount = Decimal(nameId, id->Digits);
    return id;
}

bool XmlLoader::FlushPendingElement(TableStore& store) {
    XmlLoadState& s = State;
    TableDescriptor* table = s.LoadTarget;
    s.ElementPending = 0;
    Record.SetValue(s.TextBuffer, s.TextLength);
    const NodePathStep step{s.PendingParent, static_cast<uint32_t>(Record.Numbers[XML_TOKEN]), 0};
    uint32_t place = 0;
    int error = 0;
    if (AppendLoadedNode(store, table, Record, step, s.KeyEnds, &place, &error) == nullptr)
        return Stop(static_cast<uint32_t>(error));
    s.PathPlace[s.PathDepth - 1] = place;
    // The last attribute of the start tag first.
    while (s.PendingCount > 0) {
        StoredRow* attribute = s.PendingAttributes[s.PendingCount - 1];
        const NodePathStep attributeStep{place, static_cast<uint32_t>(NodeToken(attribute)), 1};
        if (!AppendLoadedNodeRow(store, table, attribute, attributeStep, s.KeyEnds, &error))
            return Stop(static_cast<uint32_t>(error));
        --s.PendingCount;
    }
    return true;
}

bool XmlLoader::EntersLoadedRegion(const char* name) {
    XmlLoadState& s = State;
    const char* filter = s.LoadPathFilter;
    const size_t length = std::strlen(name);
    if (s.FilterLength >= 2 && filter[1] == '/')
        return length == s.FilterLength - 2 && std::memcmp(name, filter + 2, length) == 0;
    if (s.UnmatchedDepth != 0) {
        ++s.UnmatchedDepth;
        return false;
    }
    // The path grows only along the filter's own steps, so it never outgrows the filter.
    const size_t grown = s.MatchLength + 1 + length;
    if (grown > s.FilterLength || filter[s.MatchLength] != '/' ||
        std::memcmp(filter + s.MatchLength + 1, name, length) != 0 ||
        (grown < s.FilterLength && filter[grown] != '/')) {
        s.UnmatchedDepth = 1;
        return false;
    }
    if (grown == s.FilterLength) return true;   // a match: the path stays at its parent's
    s.MatchLength = static_cast<uint32_t>(grown);
    return false;
}

void XmlLoader::StartElement(const char* name, const char** attributes) {
    XmlLoadState& s = State;
    if (s.Failure != 0 || IsWrapper(name)) return;
    s.AtTextStart = 1;
    if (s.LevelCounter == 0 && !EntersLoadedRegion(name)) return;
    TableDescriptor* table = s.LoadTarget;
    TableStore store = StoreOf(table);
    if (s.ElementPending != 0 && !FlushPendingElement(store)) return;
    s.TextLength = 0;

    const uint32_t level = s.LoadPathFilter != nullptr ? s.LevelCounter + 1 : s.LevelCounter;
    if (level > kXmlMaxDepth) {
        Stop(ERR_XML_NESTING_TOO_DEEP);
        return;
    }
    int error = 0;
    XmlNameId scratch;
    const uint32_t parentPlace = s.PathDepth != 0 ? s.PathPlace[s.PathDepth - 1] : 0;
    const XmlNameId* named = NextName(name, parentPlace, s.PreviousChild[s.PathDepth], &scratch);
    if (named == nullptr) return;
    const uint32_t nameId = named->NameId;
    s.PreviousChild[s.PathDepth] = nameId;
    const uint32_t count = named->DigitCount;
    const uint32_t growth = count + (s.PathLength != 0 ? 1 : 0);
    if (s.PathLength + growth > s.PathLimit) {
        Stop(ERR_XML_PATH_TOO_LONG);
        return;
    }
    if (s.PathLength != 0) s.PathText[s.PathLength] = '.';
    // All the digits' room at once: the path's room runs that far past its limit.
    std::memcpy(s.PathText + s.PathLength + growth - count, named->Digits, sizeof named->Digits);
    s.PathLength += growth;

    uint32_t previousAttribute = 0;
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        named = NextName(attribute[0], nameId, previousAttribute | kXmlNextAttribute, &scratch);
        if (named == nullptr) return;
        const uint32_t attributeId = named->NameId;
        previousAttribute = attributeId;
        const uint32_t idLength = named->DigitCount;
        const uint32_t pathLength = s.PathLength + 2 + idLength;
        if (pathLength > s.PathLimit) {
            Stop(ERR_XML_PATH_TOO_LONG);
            return;
        }
        // The attribute's PATH is the element's and its step, in the room past the element's
        // PATH, which the row takes a copy of.
        char* path = s.PathText;
        path[s.PathLength] = '.';
        path[s.PathLength + 1] = '@';
        std::memcpy(path + s.PathLength + 2, named->Digits, sizeof named->Digits);
        NodeRecord record;
        record.Set(level, attributeId, 0, path, pathLength, attribute[1], static_cast<uint32_t>(std::strlen(attribute[1])),
                   true, 0);
        if (s.PendingCount == s.PendingCapacity) {
            uint32_t capacity = s.PendingCapacity == 0 ? 64 : s.PendingCapacity * 2;
            auto* grown = static_cast<StoredRow**>(
                LocalStoreRealloc(s.PendingAttributes, size_t{capacity} * sizeof(StoredRow*)));
            if (grown == nullptr) {
                Stop(ERR_OUT_OF_LOCAL_MEMORY);
                return;
            }
            s.PendingAttributes = grown;
            s.PendingCapacity = capacity;
        }
        StoredRow* row = BuildNodeRow(store, table, record, &error);
        if (row == nullptr) {
            Stop(static_cast<uint32_t>(error));
            return;
        }
        s.PendingAttributes[s.PendingCount++] = row;
    }

    const uint32_t position = IncrementPositionCounter(s.LevelCounter, nameId);
    if (position == 0) {
        Stop(Error);
        return;
    }
    NodeRecord& element = Record;
    element.Set(level, nameId, position, s.PathText, s.PathLength, nullptr, 0, false, 0);
    s.ElementPending = 1;
    s.PendingParent = parentPlace;
    s.PathGrowth[s.PathDepth++] = growth;
    s.PreviousChild[s.PathDepth] = 0;
    ++s.LevelCounter;
}

void XmlLoader::EndElement(const char* name) {
    XmlLoadState& s = State;
    if (s.Failure != 0 || IsWrapper(name)) return;
    s.AtTextStart = 1;
    if (s.LevelCounter == 0) {
        if (s.FilterLength >= 2 && s.LoadPathFilter[1] == '/') return;
        if (s.UnmatchedDepth != 0) {
            --s.UnmatchedDepth;
            return;
        }
        // Matches are numbered among the children of one parent: when it closes, the next
        // parent's matches count from 1 again.
        if (s.MatchLength == s.FilterParentLength) ClearPositionCounters(0);
        s.MatchLength -= static_cast<uint32_t>(std::strlen(name)) + 1;
        return;
    }
    if (s.ElementPending != 0) {
        TableStore store = StoreOf(s.LoadTarget);
        if (!FlushPendingElement(store)) return;
    }
    s.TextLength = 0;
    s.PathLength -= s.PathDepth != 0 ? s.PathGrowth[--s.PathDepth] : 0;
    ClearPositionCounters(s.LevelCounter);
    --s.LevelCounter;
}

void XmlLoader::CharacterData(const char* text, int length) {
    XmlLoadState& s = State;
    // Only the text before an element's first child is its VALUE; other text is not kept.
    if (s.Failure != 0 || s.LevelCounter == 0 || s.ElementPending == 0 || length <= 0) return;
    if (s.AtTextStart != 0) {
        while (length > 0 && IsBlank(*text)) {
            ++text;
            --length;
        }
        if (length == 0) return;
        s.AtTextStart = 0;
    }
    const uint64_t needed = uint64_t{s.TextLength} + static_cast<uint32_t>(length) + 1;
    if (needed > s.TextCapacity) {
        uint64_t capacity = uint64_t{s.TextCapacity} * 2;
        while (capacity < needed) capacity *= 2;
        auto* grown = capacity > 0xFFFFFFF0u ? nullptr
                                             : static_cast<char*>(LocalStoreRealloc(s.TextBuffer, capacity));
        if (grown == nullptr) {
            Stop(ERR_XML_LOAD_MEMORY);
            return;
        }
        s.TextBuffer = grown;
        s.TextCapacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(s.TextBuffer + s.TextLength, text, static_cast<size_t>(length));
    s.TextLength += static_cast<uint32_t>(length);
    s.TextBuffer[s.TextLength] = 0;
}

bool XmlLoader::GrowPositionCounters(uint32_t level, uint32_t key) {
    PositionCounterLevel& counters = Counters[level];
    uint64_t capacity = counters.Counts == nullptr ? 256 : counters.Capacity;
    while (key >= capacity) capacity *= 2;
    auto* counts = static_cast<uint32_t*>(LocalStoreRealloc(counters.Counts, capacity * sizeof(uint32_t)));
    if (counts == nullptr) return Fail(ERR_OUT_OF_LOCAL_MEMORY);
    std::memset(counts + counters.Capacity, 0, (capacity - counters.Capacity) * sizeof(uint32_t));
    counters.Counts = counts;
    counters.Capacity = static_cast<uint32_t>(capacity);
    if (level >= LevelsUsed) LevelsUsed = level + 1;
    return true;
}

void XmlLoader::ClearPositionCounters(uint32_t level) {
    // Most elements have no child: their level below used no counter since it was last cleared.
    if (level >= kPositionLevels || Counters[level].Used == 0) return;
    PositionCounterLevel& counters = Counters[level];
    std::memset(counters.Counts, 0, counters.Used * sizeof(uint32_t));
    counters.Used = 0;
}

void XmlLoader::DiscardPositionCounters() {
    // Every level that was used: a level without counters does not hide deeper ones.
    for (uint32_t level = 0; level < LevelsUsed; ++level) {
        LocalStoreFree(Counters[level].Counts);
        Counters[level] = PositionCounterLevel{};
    }
    LevelsUsed = 0;
    CountedTable = nullptr;
}

}  // namespace qarn
