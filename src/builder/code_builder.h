// The code builder: one per instance, it rewrites the postfix program that the parser wrote into
// the threaded program that the interpreter runs, in the same buffer. It reads a working copy
// of the postfix words, so its output may overtake its input, and hands each marker section to
// a clause compiler: the WHERE planner, the term typing and ranking, and the SQL clauses. Every
// scratch array of a build lives in this object, not on the caller's stack, and no writer passes
// the buffer's last word. It reports the statement's tables, whether the statement writes, and
// the placeholders it typed, in the order a prepared statement binds them.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"
#include "parser/postfix_program.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"

namespace qarn {

struct TableDescriptor;

constexpr int kOperandStackEntries = 512;    // an IN list of the longest length fits with room
constexpr int kTermEntries = 256;
constexpr int kSyntheticRecords = 256;
constexpr int kBuilderSubselects = 17;       // indexed by subselect number 1 to 16
constexpr int kMaxOrderKeys = 256;
constexpr int kMaxPlaceholders = 1024;       // one per token at most
constexpr int kMaxJoinPairs = 8;             // column pairs one multi-column join holds
constexpr int kMaxTableSlotsPlanned = 32;    // the FROM tables of one statement

// --- XQuery code: limits, marks and the builder's per-statement XQuery state ---------------
constexpr int kSlotMapEntries = 64;       // slots -32 to 31
constexpr int kPathRecords = 64;          // 63 in use at most
constexpr int kPathPoolBytes = 4096;
constexpr int kPathAlternatives = 16;
constexpr int kPathAlternativeBytes = 64; // 63 characters and the zero
constexpr int kExpressionMarkers = 256;
constexpr int32_t TK_COMPUTED_MARKER = -147;       // an operand whose code is written already
// A binding's kept predicate terms end with kind 0; a first kind of kTermListFalse marks them
// false.
constexpr uint32_t kTermListFalse = 0xFFFFFFFFu;
// ---------------------------------------------------------------------------------------------

// What a word of the threaded program is, for its listing.
enum WordKind : uint8_t {
    WK_NONE = 0,
    WK_INSTRUCTION,
    WK_TOKEN,        // a TokenRecord
    WK_TABLE,        // a TableDescriptor
    WK_NUMBER,       // a slot number or another plain value
    WK_HEADER,       // a statement's header word
    WK_PATH_RECORD,  // one alternative of an XQuery path, a copy of its operand
};

enum TermKind : uint32_t {
    TERM_AND = 1,
    TERM_OR = 2,
    TERM_CORRELATED = 3,   // filter on joined rows: subselects, several slots inside a term
    TERM_SINGLE = 4,       // one table's comparison
    TERM_CONSTANT = 5,
    TERM_JOIN = 6,
    TERM_COMPOUND = 7,     // a sub-condition on one table; in ON lists a predicate join
    TERM_NODE_TEST = 8,
    TERM_HASH_JOIN = 9,
    TERM_ABSORBED = 10,
};

enum AccessPathPriority : int32_t {
    PRIO_NEAR_INDEXED = 999,
    PRIO_CONSTANT_TRUE = 1000,
    PRIO_EQ_UNIQUE = 899,
    PRIO_IN_UNIQUE = 895,
    PRIO_RANGE_UNIQUE = 891,
    PRIO_BETWEEN_UNIQUE = 886,
    PRIO_LIKE_UNIQUE = 882,
    PRIO_EQ_SCAN = 877,
    PRIO_RANGE_SCAN = 875,
    PRIO_BETWEEN_SCAN = 873,
    PRIO_NE = 871,
    PRIO_NOT_BETWEEN = 869,
    PRIO_IN_SCAN = 867,
    PRIO_LIKE_SCAN = 866,
    PRIO_NOT_IN = 864,
    PRIO_NOT_LIKE = 863,
    PRIO_COLUMN_COLUMN = 862,
    PRIO_NODE_OPERAND = 859,
    PRIO_NOT_INDEXABLE = 858,
    PRIO_COMPOUND = 857,
    PRIO_JOIN = 601,
    PRIO_CORRELATED = 600,
};

// One term of a condition: the words from FirstWord to OperatorWord of the working copy.
struct WhereTerm {
    uintptr_t* FirstWord;
    uintptr_t* OperatorWord;
    TableDescriptor* Table;
    int32_t Priority;
    uint32_t Kind;
    uint32_t NotIndexable;
    int32_t Slot;
    uint32_t ValueKind;
    int32_t JoinSlotA;
    int32_t JoinSlotB;
    uint64_t JoinKeyA;
    uint64_t JoinKeyB;
    // Set by the type check: a literal that no key of its column can equal (a fraction against
    // an integer column), so the term compares values one by one.
    uint32_t CompareByValue;
    uint32_t Assignment;   // an UPDATE assignment: its value converts as it is stored
    // An ON term of an outer join: the kind its keyword gives (TX_OUTER_*), kept apart from
    // the comparison, whose form follows the operands once they trade places.
    uint32_t OuterKeyword;
    // A WHERE term of a statement with JOIN ... ON that filters the joined rows after the ON
    // joins ran: it reads a table whose rows an outer join may replace by NULLs, or it needs
    // the rows of several tables at once.
    uint32_t AfterJoins;
};

// The statement's own slots whose columns the term reads, a bit per slot.
uint64_t TermSlots(const WhereTerm& term);

// The items of a select or GRAB list, in Terms, and what stands before them.
struct ProjectionList {
    int32_t Count;
    TokenRecord* Top;               // the TOP count, or null
    bool DistinctAll;
    TokenRecord* DistinctOperand;   // the column under an item's DISTINCT, or null
    // The words of the expression under an item's DISTINCT, when it is more than a column of
    // the statement's own tables: Copy[DistinctFirst] up to the DISTINCT word at DistinctEnd.
    int32_t DistinctFirst, DistinctEnd;
    bool Computed;                  // an item is more than a stored column
};

class CodeBuilder {
public:
    // A builder with a detached context until a build brings its statement's.
    void InitCodeBuilder();

    // Rewrites the program in place: its first words hold the postfix words, every word after
    // them up to kProgramBufferWords is zero. writeFlag is set to 1 when the statement writes
    // and never cleared; tables receives the first statement's tables, zero-terminated
    // (kStatementTableEntries entries, cleared by the caller). 1, or 0 with the error in
    // ErrorNumber and, when instanceError is given, in *instanceError too.
    int32_t BuildProgram(uintptr_t* program, uint32_t words, int32_t* writeFlag, TableDescriptor** tables,
                         const StatementContext& context, int32_t* instanceError);
    int32_t BuildProgram(uintptr_t* program, int32_t* writeFlag, TableDescriptor** tables,
                         const StatementContext& context, int32_t* instanceError = nullptr) {
        return BuildProgram(program, kProgramBufferWords, writeFlag, tables, context, instanceError);
    }

    // Words of the threaded program written by the last build, header word included.
    int32_t WrittenWords() const { return WriteEnd; }

    // Operand stack.
    int32_t OptStackPush(TokenRecord* operand, uintptr_t* word = nullptr);
    TokenRecord* OptStackPop(uintptr_t** word = nullptr);

    // Term typing (the type check puts a column operand on the left).
    int32_t CheckTermTypes(WhereTerm& term, int32_t inWhere);
    int32_t CheckCompareTypes(TokenRecord* a, TokenRecord* b, WhereTerm& term, bool store);
    static int32_t AreSqlTypesCompatible(int32_t a, int32_t b);
    static int32_t GetOperandValueKind(const TokenRecord* operand);
    static int32_t ColumnTypeKeyword(const TokenRecord* column);
    // The type keyword a column of an XML table stands for by the conversion its path asks.
    static int32_t GetXmlColumnSqlType(const TokenRecord* operand);

    // Access paths and term order.
    int32_t RankAccessPath(uintptr_t op, TokenRecord* column, TokenRecord* other);
    static int32_t GetColumnIndexKind(uint32_t column, const TableDescriptor* table);
    void TermHeapClear() { HeapCount = 0; }
    void TermHeapAppend(WhereTerm* term);
    void TermHeapBuild();
    void TermHeapSiftDown(uint32_t index);
    WhereTerm* TermHeapPopMax();

    // WHERE planner.
    int32_t PlanWhereClause(TableDescriptor** tables);
    int32_t ClassifyWhereTerm(WhereTerm& term);
    int32_t EvalConstTerm(const WhereTerm& term, int32_t& result);
    // Orders the terms of a mode-0 condition by priority into list (n entries, zero-ended):
    // constants are decided, a false one makes the condition false and the list empty.
    int32_t OrderTerms(WhereTerm* entries, int32_t count, WhereTerm** list, bool keepTrueConstants,
                       int32_t& n, bool& isFalse);

    // SQL clauses.
    int32_t CompileFromList(TableDescriptor** tables);
    int32_t CompileSelectList();
    int32_t CompileGrabList();
    int32_t CompileGroupBy(int32_t whereSeen);
    int32_t CompileOrderBy();
    int32_t CompileDelete(TableDescriptor** tables, int32_t whereSeen);
    int32_t CompileUpdateSet();
    int32_t CompileInsert(TableDescriptor** tables);
    int32_t CompileJoinOn(TableDescriptor** tables, int32_t whereSeen);
    int32_t CompileFileOperation(uintptr_t opcode);
    // The table operand of an XQuery LOAD or SAVE, entered in the statement's table list.
    int32_t ReportFileTable(TableDescriptor** tables);

    // --- XQuery runs: the node tables that REPLACE and INSERT node updates fill from subselects
    // (node_table_schema.cpp). A new XmlTable (both XML kind flags, no catalog rows), or 0 with
    // the error: 25 inside a transaction, 1000 for a name over 64 bytes, the store's 108, 29, 7.
    TableDescriptor* CreateXmlNodeTableSchema(const char* name, int32_t length, int32_t shared);
    // --- End of XQuery runs.
    // --- XQuery updates (xquery_updates.cpp): the sections of INSERT ... INTO, DELETE FROM and
    // the node updates of FLWOR statements; each reports the table it changes in tables.
    int32_t CompileXqlInsertArgs(TableDescriptor** tables);
    int32_t BuildXqlDeleteFrom(TableDescriptor** tables);
    int32_t CompileXqlDelete(TableDescriptor** tables);
    int32_t CompileXqlRename(TableDescriptor** tables);
    int32_t CompileXqlReplace(TableDescriptor** tables);
    int32_t CompileXqlUpdateValue(TokenRecord* target, WhereTerm& value, bool computed);
    int32_t BuildXqlReplace(TableDescriptor** tables);
    int32_t BuildXqlInsert(TableDescriptor** tables);
    // The opcodes and errors of REPLACE's or INSERT's forms that take nodes from elsewhere.
    struct NodeSourceForm {
        uintptr_t SqlSubselect, XmlSubselect, PathNodes, LetNodes;
        int32_t SameTable;    // the nodes of the target's own table
        int32_t LetValues;    // a LET variable of values
        int32_t Unusable;     // a number, a correlated subselect
    };
    int32_t EmitNodeSource(TokenRecord* target, TokenRecord* source, const NodeSourceForm& form);
    // The section's operands on the operand stack; ReadPos is left on closing.
    int32_t ReadUpdateOperands(uintptr_t closing);
    // The target popped, marked and reported; letError refuses a LET variable.
    int32_t TakeUpdateTarget(TableDescriptor** tables, int32_t letError, TokenRecord*& target);
    // A target marked and reported; letError refuses a LET variable.
    int32_t CheckUpdateTarget(TableDescriptor** tables, int32_t letError, TokenRecord* target);
    // A path operand, or the records of its alternatives.
    int32_t EmitPathList(TokenRecord* path);
    int32_t EmitUpdateValue(TokenRecord* value);
    TableDescriptor* MakeSubselectNodeTable(TokenRecord* subselect);
    // OP_END and an uncounted zero word.
    int32_t EmitSectionEnd();
    // --- End of XQuery updates.
    // --- XQuery code ---------------------------------------------------------------------------
    // The token bound to a slot (-32 to 31) of the XQuery slot map; null outside it or when the
    // slot holds no variable, as in every SQL statement.
    TokenRecord* SlotToken(int32_t slot) const {
        return slot >= -kSlotMapEntries / 2 && slot < kSlotMapEntries / 2
                   ? SlotEntries[slot + kSlotMapEntries / 2] : nullptr;
    }
    int32_t MarkXmlColumnOperand(TokenRecord* operand);
    int32_t EmitXmlColumnAccess(TokenRecord* operand);
    int32_t CompileXPathList(TokenRecord* operand);
    int32_t CompileXPathSteps(TokenRecord* operand);
    int32_t ExpandPath(TokenRecord* operand, bool steps, bool& endsInGroup);
    void NoteLetOperand(TokenRecord* operand);
    int32_t CompileExpression(WhereTerm& term);
    int32_t CompileXqlOperand(TokenRecord* variable, WhereTerm* terms);
    int32_t EmitXqlVarTerms(TokenRecord* variable, int32_t& counter);
    int32_t EmitXqlVarFilter(TokenRecord* variable);
    int32_t EmitXqlVarTermBlocks(TokenRecord* variable, WhereTerm* terms);
    int32_t EmitXqlVarTermConjunction(TokenRecord* variable, WhereTerm* terms);
    int32_t CompileXqlLoadSource();
    // The SQL tables a FLWOR statement reads as XML go to the statement's table list.
    int32_t CompileXqlSqlSource(TableDescriptor** tables);
    int32_t CompileXqlForTables(TableDescriptor** tables);
    int32_t CompileXqlBinding();
    int32_t PlanXqlWhere();
    int32_t EmitXqlWhere();
    int32_t CompileXqlReturn();
    // Turns the path keys of the ORDER BY after the RETURN list into result positions, adding
    // to the items (count of them) one column, not shown, for each path no item reads.
    int32_t PlaceOrderKeys(int32_t& count);
    int32_t CompileNodeFilter();
    int32_t EmitTablePushes(uintptr_t closing, uintptr_t opcode);
    void DropStatementTempTables();
    bool ProgramHasFlwor() const;
    // Whether the statement whose header word stands at header deletes, updates or inserts.
    bool StatementChangesRows(int32_t header) const;
    // The predicate terms of a binding or node filter after ReadPos, split, checked, classified
    // and folded into terms (kinds 3, 4, 6, 7, 8, ended by kind 0); ReadPos is left on closing.
    int32_t CollectPredicateTerms(uintptr_t closing, uintptr_t nodeTest, WhereTerm* terms);
    int32_t EmitPathOperand(TokenRecord* operand, int32_t use);
    int32_t EmitTextPart(TokenRecord* part);
    int32_t EmitSelection(TokenRecord* variable);
    int32_t EmitTupleEntry(TokenRecord* variable, WhereTerm* terms, bool joinFilters);
    int32_t EmitBindingJoinTerms(TokenRecord* variable, WhereTerm* terms);
    int32_t EmitWhereJoinFilters(TokenRecord* variable);
    // The planned WHERE entries in order: terms as expressions, AND and OR as their opcodes.
    int32_t EmitXqlWhereEntries();
    // The terms of the kinds (bits by kind) on the variable's slot and of otherKinds on other
    // slots, each after its node-test context: as blocks ended by OP_END, or as one conjunction.
    int32_t EmitContextTerms(TokenRecord* variable, WhereTerm* terms, uint32_t kinds, uint32_t otherKinds,
                             bool conjunction);
    TokenRecord* CollectOwnPredicates(uintptr_t closing, uintptr_t nodeTest);
    int32_t EmitVariableWhereTerms(TokenRecord* variable);
    int32_t EmitSourceBinding(TokenRecord* variable);
    TokenRecord* NewMarker(int32_t codeStart);
    // The value type a compared path reads by its final function, a string compared with its
    // name() turned into the name's number, a NULL into the IS NULL test; path may be null.
    int32_t PrepareNodeComparison(TokenRecord* path, TokenRecord* other);
    // A string compared with a path's name() becomes the name's number in the path's table.
    int32_t InternNameLiteral(TokenRecord* path, TokenRecord* literal);
    void MoveCodeBefore(int32_t target, int32_t start);

    TokenRecord* SlotEntries[kSlotMapEntries];
    WhereTerm XqlTerms[kTermEntries];
    WhereTerm* XqlOrdered[kTermEntries + 1];
    bool XqlWhereFalse;
    int32_t XqlOrMode;
    int32_t BindingCount;
    WhereTerm BindingTerms[kTermEntries + 1];
    TokenRecord PathRecords[kPathRecords];
    int32_t PathRecordCount;
    char PathPool[kPathPoolBytes];
    int32_t PathPoolUsed;
    TokenRecord Markers[kExpressionMarkers];
    int32_t MarkersUsed;
    bool Quantified;      // an ALL, ANY or SOME stands before the expression's comparisons
    // The terms being classified test a path's node under test, one node at a time.
    bool InNodeFilter;
    // ---------------------------------------------------------------------------------------------

    // Fields.
    StatementContext Context;            // the statement's, from its BuildProgram
    uintptr_t* Program;                  // the buffer being written
    int32_t WritePos;                    // next word of Program to write
    int32_t WriteEnd;                    // the furthest word written, plus one
    int32_t ReadPos;                     // current word of Copy
    int32_t ErrorNumber;
    uintptr_t Copy[kProgramBufferWords + 2];   // the postfix words, and two zero words behind
    int32_t CopyWords;                   // Copy's words that may be nonzero
    uint8_t WordKinds[kProgramBufferWords];
    TokenRecord* OperandStack[kOperandStackEntries];
    uintptr_t* OperandWords[kOperandStackEntries];  // where in Copy each operand stands, or null
    int32_t StackTop;
    TokenRecord* Subselects[kBuilderSubselects];
    WhereTerm* TermHeap[kTermEntries];
    uint32_t HeapCount;
    WhereTerm Terms[kTermEntries];
    WhereTerm NestedTerms[kTermEntries];
    WhereTerm* TermList[kTermEntries + 1];
    int32_t SubtreeStart[kTermEntries];   // per split entry, the first entry of its subtree
    int32_t OpenSubtrees[kTermEntries];
    int32_t Spine[kTermEntries];
    TokenRecord Synthetic[kSyntheticRecords];
    int32_t SyntheticUsed;
    TableDescriptor* ScratchTables[kStatementTableEntries];
    TableDescriptor* PlanTables[kStatementTableEntries];
    int32_t PlanSlots[kStatementTableEntries];
    int32_t PlanTableCount;
    // The slots (bit per slot) of the planned tables that an outer join of the FROM list may
    // fill with NULL rows.
    uint64_t PlanNullableSlots;
    // Per ON term, in the order the ONs are written: the slots of its JOIN's left and right
    // operand (a bit per slot), where one of them holds tables that a comma or a CROSS JOIN
    // put apart, which must stand as one row source before the term joins them.
    struct JoinOperandSlots {
        uint64_t Left, Right;
        bool LeftApart, RightApart;
    };
    JoinOperandSlots PlanJoinOperands[kMaxTableSlotsPlanned];
    uint64_t PlanJoinOperandTerms;   // bit i: term i has its operands above
    // The WHERE filters that run once the JOIN ... ON section that follows the condition has
    // joined the rows: terms, or with AfterJoinsWhole the whole condition's entries in postfix
    // order; AfterJoinsFalse when the condition is false, so the joined rows are dropped.
    WhereTerm* AfterJoinsTerms[kTermEntries + 1];
    int32_t AfterJoinsCount;
    bool AfterJoinsWhole;
    bool AfterJoinsFalse;
    TokenRecord* OrderKeys[kMaxOrderKeys];
    // A FLWOR statement's ORDER BY keys are result columns: the positions its paths stand for,
    // read while the statement runs, and the words of the columns made for paths that are no
    // RETURN item.
    TokenRecord OrderPositions[kMaxOrderKeys];
    int32_t OrderPositionCount;
    uintptr_t OrderItemWords[kMaxOrderKeys][3];
    TokenRecord* InsertColumns[kTermEntries];
    TokenRecord* ValueScratch[kTermEntries];   // IN-list values, INSERT values
    // The "?" records the last build typed, in the order prepared values bind to them.
    TokenRecord* Placeholders[kMaxPlaceholders];
    int32_t PlaceholderCount;
    // TOP (and GRAB's delete) of a select list whose ORDER BY follows: they run after the sort.
    TokenRecord* PendingTop;
    int32_t PendingGrabDelete;
    // The statement groups: its select list runs once per group, and DISTINCT and TOP, which
    // work on the groups' rows, stand after it.
    int32_t Grouped;

    // Writing and reading.
    int32_t Fail(int32_t number) {
        ErrorNumber = number;
        return 0;
    }
    int32_t Emit(uintptr_t word, uint8_t kind);
    int32_t EmitOp(uintptr_t opcode);
    int32_t EmitPush(TokenRecord* token) {
        return EmitOp(OP_PUSH) && Emit(reinterpret_cast<uintptr_t>(token), WK_TOKEN);
    }
    int32_t EmitPushTable(TableDescriptor* table) {
        return EmitOp(OP_PUSH) && Emit(reinterpret_cast<uintptr_t>(table), WK_TABLE);
    }
    int32_t EmitPushNumber(intptr_t value) {
        return EmitOp(OP_PUSH) && Emit(static_cast<uintptr_t>(value), WK_NUMBER);
    }
    // OP_END, OP_END and a 0 word, with the write position left on the 0 for the next writer.
    int32_t EmitTail();
    // A term's words: operands as pushes, every other word as its handler.
    int32_t EmitTermCode(const WhereTerm& term);
    // One operand: the value a variable's path reads when it is marked as one, else its push.
    int32_t EmitOperandValue(TokenRecord* operand);
    // The table list and OP_SET_FROM_TABLES.
    int32_t EmitTableList();
    int32_t AppendTable(TableDescriptor** tables, TableDescriptor* table);
    // Appends the table unless the list holds it already (a statement's target, which its
    // condition's planner may have listed).
    int32_t ListTableOnce(TableDescriptor** tables, TableDescriptor* table);
    // The tables of the statement whose condition ends at ReadPos, read from its FROM, DELETE
    // or UPDATE section into PlanTables and PlanSlots, and appended to tables.
    int32_t ReadStatementTables(TableDescriptor** tables);
    void RegisterPlaceholder(TokenRecord* token);
    void RegisterSubselect(TokenRecord* token);
    TokenRecord* NewSynthetic();
    TokenRecord* TokenAt(int32_t pos) const { return reinterpret_cast<TokenRecord*>(Copy[pos]); }
    int32_t EmitWherePlan(int32_t mode, bool falseCondition);
    int32_t EmitJoinOn(int32_t count, int32_t whereSeen);
    // Before an ON term: the steps that make each operand of its JOIN one row source.
    int32_t EmitJoinOperands(int32_t term);
    // The WHERE filters left for after the ON joins, each as a filter of the joined rows.
    int32_t EmitAfterJoinsFilters();
    void ClearAfterJoins() {
        AfterJoinsCount = 0;
        AfterJoinsWhole = false;
        AfterJoinsFalse = false;
    }
    // An outer join's ON term of several column pairs: packed into one multi-column join when
    // every pair joins the same two tables, else left to run as one predicate.
    int32_t PackOuterPairs(WhereTerm& term);
    // The plain select list: its columns from the last to the first, then the result columns.
    int32_t EmitColumnItems(int32_t count, bool distinctAll);
    // The terms of the section after ReadPos up to sectionEnd, each from an OP_PUSH to the
    // word termEnd (included when endInTerm), into Terms; ReadPos is left on sectionEnd.
    int32_t CollectTerms(uintptr_t sectionEnd, uintptr_t termEnd, bool endInTerm, int32_t& count);
    // Splits the condition from start to end into leaf terms (each from an OP_PUSH to a
    // comparison word, or to the word nodeTest when it is not 0) and AND/OR entries, in Terms.
    int32_t SplitCondition(int32_t start, int32_t end, int32_t& count, uintptr_t nodeTest = 0);
    // Re-nests the split entries into out: the operator chain down the left edge, every right
    // operand that is a sub-condition as one term. Returns the entries kept.
    int32_t NestTerms(int32_t count, WhereTerm* out);
    // The closing marker of the section after ReadPos, or -1 (503) when the section is open.
    int32_t FindSectionEnd(uintptr_t closing);
    // Splits and nests the condition from start to end into out, then checks and classifies
    // every leaf; anyOr tells whether an OR joins its terms, orInside (when given) whether one
    // stands anywhere, inside a sub-condition too.
    int32_t PrepareCondition(int32_t start, int32_t end, uintptr_t nodeTest, WhereTerm* out,
                             int32_t& entries, bool& anyOr, bool* orInside = nullptr);
    int32_t CheckComparison(uintptr_t* opWord, WhereTerm& term, bool store);
    int32_t CollectItems(uintptr_t close, ProjectionList& list);
    // The first word of the value that the words from first up to end leave on top, or -1
    // when they hold an operator without a fixed number of operands.
    int32_t OperandStart(int32_t first, int32_t end);

private:
    // The parts of BuildProgram, and what its section loop carries from section to section.
    struct SectionWalk {
        TableDescriptor** Tables = nullptr;   // the caller's list: the first statement's tables
        TableDescriptor** List = nullptr;     // where the current statement's tables go
        int32_t* WriteFlag = nullptr;
        int32_t Statement = -1;               // the statement being built: 0 the first, then its subselects
        int32_t WhereSeen = 0;
        int32_t ForSeen = 0;
        int32_t FlworStatement = 0;
        int32_t HeaderPos = 0;                // the current statement's header word
        void Writes() {
            if (WriteFlag != nullptr) *WriteFlag = 1;
        }
    };
    void ResetForBuild(uintptr_t* program, uint32_t words);
    int32_t CompileSection(SectionWalk& walk);
    int32_t EndStatement(SectionWalk& walk);
    int32_t CompileXquerySection(SectionWalk& walk);

    // The parts of ClassifyWhereTerm, and what its walk over a term's words has seen.
    struct TermScan {
        bool Compound = false, Correlated = false, Subselect = false, SeveralSlots = false;
        // A path whose step predicate names a variable holds or fails per tuple.
        bool PerTuple = false;
        TokenRecord* FirstColumn = nullptr;
        int32_t LocalSlot = -1, LowestSlot = -1;
    };
    int32_t ScanTermOperand(TermScan& scan, uintptr_t* w);
    int32_t ClassifyRangeTest(WhereTerm& term, const TermScan& scan, uintptr_t op, bool top);
    int32_t ClassifyComparison(WhereTerm& term, TermScan& scan, uintptr_t* w, uintptr_t op, bool top);
    void FinishTermClass(WhereTerm& term, const TermScan& scan);
    TokenRecord* ComputedCopy(TokenRecord* from);   // a synthetic copy of an operand, marked computed
    TokenRecord* NewBooleanResult();

    // The parts of CheckCompareTypes.
    int32_t CheckColumnPairTypes(TokenRecord* a, TokenRecord* b);
    int32_t CheckColumnValueTypes(TokenRecord* a, TokenRecord* b, WhereTerm& term, bool store);
    int32_t CheckValuePairTypes(TokenRecord* a, TokenRecord* b);
    int32_t TextToTicks(TokenRecord* literal, int32_t type);

    // The parts of CheckTermTypes.
    int32_t CheckInListTypes(WhereTerm& term);
    int32_t CheckBetweenTypes(WhereTerm& term);
    int32_t CheckArithmeticTypes(WhereTerm& term, uintptr_t op);
    int32_t CheckFunctionTypes(uintptr_t op);

    // The parts of CompileExpression.
    int32_t CompileNodeComparison(uintptr_t op);
    int32_t CompileNodeInList(uintptr_t op);
    int32_t PushMarker(int32_t start, int32_t declared = 0);
};

}  // namespace qarn
