// The change journal of the shared region: the undo records of the change that the process
// holding the database mutex is making. Every store into the region is preceded by Keep, which
// saves the bytes about to be overwritten; a step of a change becomes permanent when its records
// are dropped, by one store. A process that takes the mutex over from a holder that died, that
// attaches to a region, or that opens a database file left open finds the records of the dead
// holder's step and puts every byte back, so no other process ever sees a change half made.
//
// The records live in an area mapped right after the region, beyond the heap's limit: a database
// file that was closed cleanly is cut at its break and never holds it, so such a file is what it
// always was; one left open keeps the area, and with it the records, until it is opened again.
//
// Changes that take many steps (a commit, a rollback, a drop, an index over many rows) commit
// their steps as they go and say what they are doing in the journal's intent, which outlives the
// steps: once the last step is undone, the store above finishes or undoes the change it names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/region_keep.h"
#include "storage/table_model.h"

namespace qarn {

// The area after the region; the region is mapped this much larger than its heap's limit.
constexpr uint32_t kJournalBytes = 0x200000;
constexpr uint32_t kJournalMagic = 0x4C4E524Au;
constexpr uint32_t kIntentTables = 64;

// What a change of many steps is doing; 0 when none is.
enum JournalIntentKind : uint32_t {
    INTENT_NONE = 0,
    INTENT_COMMIT = 1,          // a transaction's commit: Owner, the shared Tables it wrote
    INTENT_ROLLBACK = 2,        // Table's pending lists being undone
    INTENT_DROP = 3,            // Table taken out of its store, its rows being freed
    INTENT_ADD_INDEX = 4,       // Table getting the index of Args: unique, column, mask (low, high)
    INTENT_DOCUMENT_IMAGE = 5,  // Table's copy for its transaction being made, on List
    INTENT_REINDEX = 6,         // Table's index keys taken away, to be made again from its rows
};

struct JournalIntent {
    uint32_t Kind;
    Link Table;
    uint32_t Owner;
    uint32_t Args[4];
    RowList List;
    uint32_t TableCount;
    Link Tables[kIntentTables];
};
static_assert(sizeof(JournalIntent) == 44 + 4 * kIntentTables);
static_assert(offsetof(JournalIntent, Table) == 4 && offsetof(JournalIntent, Owner) == 8 &&
              offsetof(JournalIntent, Args) == 12 && offsetof(JournalIntent, List) == 28 &&
              offsetof(JournalIntent, TableCount) == 40 && offsetof(JournalIntent, Tables) == 44);

// At the start of the area. Records of saved bytes follow it; entries grow down from the
// area's end. Entries is the step's commit word: its records count, and bit 31 set when the step
// outgrew the area, so it cannot be undone. The intent is changed through Keep like the region.
struct JournalHeader {
    uint32_t Magic;
    uint32_t Entries;
    uint32_t Reserved[2];
    JournalIntent Intent;
};
static_assert(offsetof(JournalHeader, Entries) == 4 && offsetof(JournalHeader, Intent) == 16);

// One saved range: Length bytes at region offset Offset, saved at area offset Saved; with
// kSavedInRegion in Length, saved at region offset Saved instead (a copy the change made).
struct JournalEntry {
    uint32_t Offset;
    uint32_t Length;
    uint32_t Saved;
};
static_assert(sizeof(JournalEntry) == 12);
constexpr uint32_t kSavedInRegion = 0x80000000u;
constexpr uint32_t kJournalOverflowed = 0x80000000u;

// The region's side: where the area is, and what it holds when a region is mapped.
void AttachJournal(uint8_t* view, uint32_t regionSize);
void DetachJournal();
// An empty journal in the area of a region this process has just made.
void FormatJournal();
// Whether the area holds records of a step not yet committed, or an intent.
bool JournalHasWork();
bool JournalHasIntent();
// Whether the records can be undone: none, or every one within bounds (an area that was never
// formatted holds none). A step that outgrew the area cannot be.
bool JournalIsSound();
// Puts back every saved byte, the latest first, and drops the records. The header's flush
// sequence is not the step's: it stays as it is.
void UndoJournal();
// What of the area the records take, as its header counts them: its offsets up to the end of
// their saved bytes, and from the first of their entries on.
void JournalRecordsSpan(uint32_t* dataEnd, uint32_t* entriesFrom);
// Where the free space that the heap keeps on top begins in a region (the break when the heap
// has no top chunk yet): what a store from there on overwrites means nothing.
uint32_t RegionFreeFrom(const uint8_t* view, uint32_t regionSize);

// While this process holds the database mutex with the region mapped: journaling on, and
// off again with the last step committed.
void BeginJournal();
void EndJournal();
bool JournalActive();
JournalIntent* ActiveIntent(const uint8_t* storeBase);

// Keeps the changes inside it one step: the outermost scope's end commits them.
class ChangeScope {
public:
    ChangeScope();
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
};
// At a point of a long change where what is done so far may stand: commits the step when no
// scope holds it, or when its records have grown large.
void StepDone();
// The rows of a change that something else takes back whole if the process dies in it (the
// open transaction, whose rollback a dead holder's locks get; a change under its own intent,
// which whoever finds the intent finishes) need no step each. While a batch is on they share
// steps: a step is committed at the end of a row once its records have grown large, and at the
// batch's end. Off, it leaves every step as it is.
class StepBatch {
public:
    explicit StepBatch(bool on);
    ~StepBatch();
    StepBatch(const StepBatch&) = delete;
    StepBatch& operator=(const StepBatch&) = delete;
    // After each row: the table is whole here.
    void RowDone() const {
        if (on_) StepDone();
    }

private:
    bool on_;
};
// Commits the step now, whatever scope holds it: for changes of many steps under an intent.
void CommitStep();
// Whether a change of one row to the store may take that much undo record: always outside
// the shared store or its journal. The callers refuse a row that could not be undone before
// they change anything.
bool JournalRoomFor(const uint8_t* storeBase, uint64_t bytes);
// Whether the changes of this store are journaled now.
bool StoreJournaled(const uint8_t* storeBase);
// The undo record that adding or removing keys of this many bytes may take at the most: each
// byte a dictionary node and its record, each key its chain node and its link.
constexpr uint64_t KeyRecordBytes(uint64_t keyBytes) { return keyBytes * 32 + 4096; }

// A change of many steps under an intent: its first step records the intent, its last one
// clears it, and the steps between may each be committed (StepDone). A change that continues
// the one a dead holder's intent names takes that intent over. Without a journal (the local
// store), or while another change's intent stands, it records nothing and holds no intent:
// then its steps must stay one.
class IntentScope {
public:
    IntentScope(const uint8_t* storeBase, uint32_t kind, Link table);
    ~IntentScope();
    IntentScope(const IntentScope&) = delete;
    IntentScope& operator=(const IntentScope&) = delete;
    bool Held() const { return intent_ != nullptr; }
    JournalIntent* Intent() const { return intent_; }
    // A point where the steps so far may be committed, when the intent is held.
    void Step() const {
        if (intent_ != nullptr) StepDone();
    }

private:
    const uint8_t* base_;
    uint32_t kind_;
    Link table_;
    JournalIntent* intent_;
};
// The same for a change whose steps span calls: the intent, or null as above; and its end.
JournalIntent* OpenIntent(const uint8_t* storeBase, uint32_t kind, Link table);
void CloseIntent(const uint8_t* storeBase, uint32_t kind, Link table);
// Whether the intent that stands is of this kind (a change whose steps it covers).
bool IntentStands(const uint8_t* storeBase, uint32_t kind);

// Stores into the region: Keep and Put (region_keep.h), and what the heap and copies add.
// The bytes at `at` will be changed in this step, and `copy`, a block of the region made in it,
// holds them as they are: no more is saved of them, and the copy is kept as it stands.
void KeepFromCopy(const void* at, const void* copy, uint32_t bytes);
// The heap's part: a block handed out in this step that was free when it began needs nothing
// saved of what is written into it; a block freed in it is no longer such a block.
void NoteFreshBlock(const void* block, uint32_t bytes);
void NoteFreedBlock(const void* block, uint32_t bytes);

// For tests (not exported).
// Ends the process at once when a store would pass this many since the call (0: never).
void SetJournalStopAfter(uint32_t stores);
// Calls the hook instead, before the store, and from then on before the store as many again
// as it answers (at least 1); null ends that.
void SetJournalStoreHook(uint32_t (*hook)(void* context), void* context, uint32_t stores);
// The stores kept since SetJournalStopAfter.
uint32_t JournalStoresKept();
// Checks every step as it is committed: its records undone over a copy of the region must give
// the region as the step found it, free space apart; a step that fails aborts the process.
void SetJournalCheck(bool on);

}  // namespace qarn
