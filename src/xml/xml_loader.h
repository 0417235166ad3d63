// The shredder: an Expat parser whose callbacks turn parse events into the node rows of an XML
// table, in document order, with the POSITION counters of the open levels. Every loader (the
// files and texts of LOAD and import, the fragment feeds of subselects and node updates)
// drives one through Begin, SetFilter, ParserSetUp, Feed and End; each step that fails says
// so with false and leaves its number in Error, for the caller to report.
//
// A load either completes or leaves the table as it found it: the rows, names and counters a
// failed load added are taken out again, whatever stopped it (bad text, memory, a limit of the
// document, or a caller's own failure between the feeds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/node_rows.h"
#include "xml/xml_load_state.h"

namespace qarn {

struct TableDescriptor;
struct TokenArraySet;

// Levels of POSITION counters: a document nests 255 levels.
constexpr uint32_t kPositionLevels = 256;

// The counters of one level, by NameId.
struct PositionCounterLevel {
    uint32_t* Counts;
    uint32_t Capacity;
    uint32_t Used;  // counters below this may be nonzero: a clear touches only these
};

// Plain data: a zeroed loader is ready for Begin. Expat's user data is the loader itself, so
// it stays where it is while a parser is set up.
struct XmlLoader {
    XmlLoadState State;
    // The counters outlive a load: the loads of one statement number their top elements on
    // from one another until DiscardPositionCounters.
    PositionCounterLevel Counters[kPositionLevels];
    uint32_t LevelsUsed;  // levels below this may hold counters
    // The table whose top elements the counters of level 1 count, as it stood with its last row
    // CountedThrough, CountedRows rows and last node id CountedIds; null when they count no
    // table's. A load into another table, and a discard, make them count none.
    const TableDescriptor* CountedTable;
    const StoredRow* CountedThrough;
    uint32_t CountedRows;
    uint32_t CountedIds;
    // The node row being described for BuildNodeRow, filled anew for every row (builders of
    // node rows outside a load use it too).
    NodeRecord Record;
    // The cached name arrays of the run, which a failed load's names must leave (may be null).
    TokenArraySet* Names;
    // Names are interned folded to upper case, as the instance asks; set by Begin.
    bool IgnoreCase;
    // The number of the last step that failed.
    uint32_t Error;

    // Resets the load state for a target XML table, marks the table and clears its
    // TABLE_KIND_PERSISTENT_XML (1003 when a buffer cannot be had).
    bool Begin(TableDescriptor* target, bool ignoreCase);
    // The load filter of the text that follows ("//name" or "/a/b", or none); 1042 for a
    // filter of single slashes longer than a PATH.
    bool SetFilter(const char* filter, uint32_t length);
    // Makes the parser, or resets it for the next document.
    bool ParserSetUp();
    // Parses a piece (a fragment feed wraps its fragments in kXmlWrapperOpen and
    // kXmlWrapperClose, the last piece final), failing with the number of Expat's error or of
    // what stopped the load.
    bool Feed(const char* text, size_t length, bool final);
    // Frees the parser and buffers, takes a failed load's rows and names out of the table and
    // gives the table its flag back.
    void End(bool failed);

    // The POSITION of the next element of a name at a level (counting from 1), or 0 with 7.
    // Asked at every element, so inline.
    uint32_t IncrementPositionCounter(uint32_t level, uint32_t key) {
        if (level >= kPositionLevels) return 0;
        PositionCounterLevel& counters = Counters[level];
        if ((counters.Counts == nullptr || key >= counters.Capacity) && !GrowPositionCounters(level, key)) return 0;
        if (key >= counters.Used) counters.Used = key + 1;
        return ++counters.Counts[key];
    }
    // A level's counters start again from 0.
    void ClearPositionCounters(uint32_t level);
    // Frees the counters of every level.
    void DiscardPositionCounters();

    // What Expat's callbacks do with the events of the text being loaded.
    void StartElement(const char* name, const char** attributes);
    void EndElement(const char* name);
    void CharacterData(const char* text, int length);

private:
    bool Fail(uint32_t error) {
        Error = error;
        return false;
    }
    // True for a piece Expat took; else fails with what stopped the load or Expat's error.
    bool Parsed(int status);
    bool FlushPendingElement(TableStore& store);
    // Counters of a level for NameIds up to the key, beyond those it has (7 when they cannot be
    // had).
    bool GrowPositionCounters(uint32_t level, uint32_t key);
    bool EntersLoadedRegion(const char* name);
    // Stops the parser with a number (0: memory); false.
    bool Stop(uint32_t error);
    // A name's NameId in the load's target and its digits, in the load's name cache (*index
    // gets its entry's place there) or else in `scratch`, good until the next name; null after
    // stopping the load.
    const XmlNameId* InternName(const char* name, XmlNameId* scratch, uint32_t* index);
    // InternName for the name that follows `previous` below `parent` (XmlNextName).
    const XmlNameId* NextName(const char* name, uint32_t parent, uint32_t previous, XmlNameId* scratch);
};

}  // namespace qarn
