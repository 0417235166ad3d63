// What a load of XML text into an XML table keeps while Expat's callbacks run: the target,
// the load filter, how far the open elements outside the loaded regions follow it, the PATH of the innermost
// loaded element, the pending element's text and attribute rows, the parser, and the undo
// mark that takes a failed load back out of the table. An XmlLoader holds one, and its Begin
// resets it for every load (files, texts, the fragment feeds of subselects and node updates).
#pragma once

#include <expat.h>

#include <cstdint>

namespace qarn {

struct StoredRow;
struct TableDescriptor;

// The element that lets a text of several top-level fragments parse as one document: the
// callbacks pass over it, so its children load as top-level elements.
constexpr char kXmlWrapperName[] = "ui4d3ugf878de";
constexpr char kXmlWrapperOpen[] = "<ui4d3ugf878de>";
constexpr char kXmlWrapperClose[] = "</ui4d3ugf878de>";

constexpr uint32_t kXmlReadChunk = 0x100000;
// Characters of PathText and of a filter of single slashes, and open loaded elements: a PATH text holds 255
// characters, and POSITION counters cover 255 levels.
constexpr uint32_t kXmlPathCapacity = 255;
constexpr uint32_t kXmlMaxDepth = 255;

// A name's NameId with its decimal digits, the step its elements add to a PATH.
struct XmlNameId {
    uint32_t NameId;
    uint32_t DigitCount;
    char Digits[12];
};

// The names a load met last, by a hash of their text: a name repeats on every element and
// attribute, and the dictionary of its table need not be asked again within one load, nor
// its digits written again.
constexpr uint32_t kXmlNameCacheEntries = 256;
constexpr uint32_t kXmlCachedNameBytes = 48;
struct XmlNameCacheEntry {
    XmlNameId Id;
    uint32_t Length;   // 0: empty entry
    char Name[kXmlCachedNameBytes];
};

// What came next among the children of one parent the last time, by the place of the
// parent's PATH and the NameId of the child before (0 before the first); for an attribute, by
// its element's NameId and the attribute before, marked with kXmlNextAttribute. A document
// repeats its shapes, so the next name is mostly found by comparing its bytes with the one
// name cache entry named here, without measuring or hashing it. Whatever the slot names, the
// bytes decide.
constexpr uint32_t kXmlNextNameSlots = 1024;
constexpr uint32_t kXmlNextAttribute = 0x80000000u;
struct XmlNextName {
    uint32_t Parent;
    uint32_t Previous;
    uint32_t Entry;  // 1 + the index of the name cache entry; 0: an empty slot
};

// The table as a load found it: the rows and names a failed load added are taken out again,
// and the counters go back, so a failed load leaves the table as it was.
struct XmlLoadMark {
    StoredRow* FirstRow;   // the head of the committed list: names are added in front of it
    StoredRow* LastRow;    // its tail: node rows are appended after it
    uint32_t NameCounter;
    uint32_t NodeCounter;
};

struct XmlLoadState {
    TableDescriptor* LoadTarget;
    const char* LoadPathFilter;   // null: the whole document loads
    uint32_t FilterLength;
    uint32_t FilterParentLength;  // single slashes: the filter up to its last step
    uint32_t PathLimit;           // the longest PATH the target's index keys take
    // The element path of the open elements outside the loaded regions, as far as it follows
    // the steps of a filter of single slashes: it is the filter's first MatchLength bytes.
    uint32_t MatchLength;
    // Elements open below an element path that has left the filter's: nothing inside them
    // can match.
    uint32_t UnmatchedDepth;
    // Room past the longest PATH for a step's digits copied whole, and for an attribute's
    // PATH made after its element's.
    char PathText[kXmlPathCapacity + 1 + 16];
    uint32_t PathLength;
    uint32_t LevelCounter;
    char* TextBuffer;
    uint32_t TextLength;
    uint32_t TextCapacity;
    uint32_t ElementPending;
    uint32_t AtTextStart;
    uint32_t PathGrowth[kXmlMaxDepth + 1];
    // The place of each open loaded element's PATH among the load's (storage/node_rows.h), set
    // when its row is appended; and the place of the pending element's parent.
    uint32_t PathPlace[kXmlMaxDepth + 1];
    uint32_t PendingParent;
    uint32_t PathDepth;
    XmlNameCacheEntry* NameCache;    // kXmlNameCacheEntries, for one load
    XmlNextName* NextNames;          // kXmlNextNameSlots, in NameCache's block
    // The NameId of the last child element started below each open loaded element (by depth,
    // 0 before the first), and of the top-level elements.
    uint32_t PreviousChild[kXmlMaxDepth + 2];
    struct NodeKeyEnds* KeyEnds;     // the TOKEN and PATH keys one load has met
    StoredRow** PendingAttributes;   // built at the pending element's start tag, not linked
    uint32_t PendingCount;
    uint32_t PendingCapacity;
    XML_Parser Parser;
    // The number a callback stopped the parser with, 0 while none did.
    uint32_t Failure;
    XmlLoadMark Mark;
    uint32_t RestorePersistent;   // the target carried TABLE_KIND_PERSISTENT_XML
};

}  // namespace qarn
