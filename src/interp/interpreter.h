// The interpreter that runs threaded programs, and the pointer through which the opcode thunks
// find the interpreter whose program is running (one per thread: each host thread runs its own
// instance's statements). An Interpreter owns everything one run needs: the value stack, the
// run error, the result row set, the table slots with their row lists and current rows, the
// temporary value records that handlers produce, and each feature's state, a struct of the
// header that declares the feature's handlers. It lives in the local heap; each instance
// keeps one, and handlers that run a subselect make short-lived ones.
#pragma once

#include <cstdint>

#include "interp/aggregates.h"
#include "interp/data_changes.h"
#include "interp/join_candidate.h"
#include "interp/row_set.h"
#include "interp/slot_rows.h"
#include "interp/subselects.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"
#include "storage/node_rows.h"
#include "storage/table_model.h"
#include "xml/token_array.h"
#include "util/number_text.h"
#include "xml/xml_loader.h"

namespace qarn {

struct StoredRow;
// The XQuery runtime above this layer defines these (xquery/node_copy_list.h).
struct NodeCopyEntry;
struct NodeCopyList;

constexpr uint32_t kValueStackEntries = 256;
constexpr uint32_t kTemporaryCount = 256;
constexpr uint32_t kTupleSetEntries = 16;
// Step predicates nest as deep as this; each depth has a pair of node lists of its own, so an
// inner predicate leaves the lists of the comparison around it as they were. Pair 0 (lists 0
// and 1) serves the statement's own code.
constexpr uint32_t kMaxStepPredicateDepth = 8;
constexpr uint32_t kNodeListCount = 2 * (kMaxStepPredicateDepth + 1);
constexpr uint32_t kNodeListInline = 64;

// A growable list of row pointers with room for 64 inline.
struct NodeListState {
    uint32_t Count;
    uint32_t Capacity;
    StoredRow** Data;  // the inline entries or a heap array
    StoredRow* Inline[kNodeListInline];
};

// The text of an SQL value as a node's VALUE: Data points into the value's row or into
// Buffer, which holds numbers, booleans and dates.
struct SqlNodeText {
    const char* Data;
    uint32_t Length;
    char Buffer[kDoubleTextSize];
};

class Interpreter {
public:
    uint32_t RunError;   // error number of the run, 0 = none

    // A zeroed interpreter in the local heap with the statement's context, or null when the
    // heap is exhausted; Free gives it back with the nested ones it kept (null is ignored).
    static Interpreter* Create(const StatementContext& context);
    static void Free(Interpreter* interpreter);

    // Runs one program (word 0 the tuple payload word, instructions from word 1). The result
    // set goes to *cursor and the run error to *error in every case; a failed run hands out no
    // set. outerRows, when given, are the enclosing statement's rows (32 entries). The run
    // takes the statement's context; a nested run is given its parent's.
    int32_t RunProgram(const uintptr_t* program, uint32_t* error, RowSet** cursor, StoredRow* const* outerRows,
                       const StatementContext& context);
    uint32_t GetAffectedRowCount() const { return RunAffectedRows; }
    // Run instructions from code until one returns 0; 1 when the run error is still 0. The
    // first resets the temporaries and the subselect counters of the fragment.
    int32_t RunCodeReset(const uintptr_t* code);
    int32_t RunCodeKeepTemps(const uintptr_t* code);

    // The value stack: a push beyond 256 entries fails the run with 803; a pop from the empty
    // stack gives 0.
    bool PushValue(uintptr_t word);
    uintptr_t PopValue();
    // The next free temporary, zeroed, or null with 811 when all 256 are taken. A text buffer
    // it held before is freed.
    TokenRecord* TakeTemporary();
    // A zero-terminated copy of bytes (and of more bytes after them) owned by the temporary,
    // freed when it is taken again.
    char* TemporaryText(TokenRecord* temporary, const char* bytes, uint32_t length, const char* more = nullptr,
                        uint32_t moreLength = 0);
    // Pushes a text value of the two runs of bytes joined, in a temporary of its own.
    bool PushText(const char* first, uint32_t firstLength, const char* second = nullptr, uint32_t secondLength = 0);

    // The current row of a column reference's slot (negative slots: the enclosing
    // statements'), null when there is none.
    const StoredRow* CurrentRowOf(const TokenRecord& column) const;
    // A value the run computed (a temporary or an aggregate's result), not one of the program.
    bool IsRunValue(const TokenRecord* value) const;
    // Set the run error; for `return Fail(n);` in methods that return a flag or a handler result.
    bool Fail(uint32_t error) {
        RunError = error;
        return false;
    }
    int32_t FailRun(uint32_t error) {
        RunError = error;
        return 0;
    }
    // Pushes a boolean value record.
    bool PushBoolean(bool value);

    // Makes a row the current row of a slot, at the slot and at its outer-row index.
    void SetCurrentRow(uint32_t slot, StoredRow* row);
    // The rows of the enclosing statements, for a nested run.
    StoredRow* const* OuterRowArray() const { return RowPointers; }

    // The node lists.
    bool AppendNodeList(uint32_t list, StoredRow* row);
    void ResetNodeLists();
    const NodeListState& NodeListAt(uint32_t list) const { return NodeLists[list]; }

    // OP_PUSH: the operand word that follows goes onto the stack. The other SQL handlers are
    // functions over the interpreter, declared beside their features' state (interp/*.h); each
    // returns nonzero to go on, 0 after setting RunError (OP_END's own thunk returns 0 with
    // nothing set).
    int32_t OpPushOperand();

    // The interpreter whose caches keep uncorrelated subselect results and whose spares the
    // nested runs take; handlers called outside a run (the keeper not yet set) keep their own.
    Interpreter* Keeper() { return Subselects.ResultKeeper != nullptr ? Subselects.ResultKeeper : this; }
    // A run is going on; handlers called outside one keep no nested interpreter and no set.
    bool Running;
    // Row sets given back during a run of the keeper, emptied, for the next ones its runs
    // make: per outer row of a correlated subselect and per group of a GROUP BY a set of some
    // 21 KB is made and freed. The keeper's clean-up frees them.
    static constexpr uint32_t kSpareRowSets = 2;
    RowSet* SpareRowSets[kSpareRowSets];
    // A set as NewRowSet makes it, or null with RunError 7 when the heap has no room.
    RowSet* TakeRowSet();
    // FreeRowSet, or the set emptied and kept for TakeRowSet while the keeper runs.
    void GiveBackRowSet(RowSet* set);
    // The earlier cursor's set, emptied and kept for the next run to take instead of a new
    // one (freed when no spare place is left); the run's clean-up frees it when no run took
    // it, and FreeSpareRowSets does where no run follows.
    void KeepRowSetForNextRun(RowSet* set);
    void FreeSpareRowSets();

    // The state of the SQL features, each in the header of its handlers.
    RowSlotValues RowValues;    // data_changes.h
    SubselectState Subselects;  // subselects.h
    AggregateState Aggregates;  // aggregates.h
    JoinState Joins;            // join_candidate.h
    // The kind of an aggregate, of the SQL handlers and of the XQuery ones alike.
    enum AggregateKind : uint32_t { AGG_COUNT, AGG_AVG, AGG_SUM, AGG_MIN, AGG_MAX };

    // --- XML node rows (xml/token_array.cpp).
    // The names of the XML tables of this run (TokenArraySet::Get): built once per table
    // (again when names were interned since), freed when the run ends.
    // Code that drops a table's name rows or the table in a run forgets its array first.
    void ForgetTokenArray(const TableDescriptor* table) { TokenArrayCache.Forget(table); }
    TokenArraySet TokenArrayCache;
    // --- End of XML node rows.

    // --- XML loading and writing (xquery/xml_files.cpp).
    int32_t OpLoadXmlFiles();
    int32_t OpLoadXmlString();
    int32_t OpSaveXmlFile();
    int32_t OpXmlToString();
    // Every load of the run, and its POSITION counters, which last until the run ends. Its
    // failed steps leave their number in Loader.Error, which the code that drives it makes
    // the run's.
    XmlLoader Loader;
    // The text OP_XML_TO_STRING made, zero-terminated; its length is RunAffectedRows. Whoever
    // runs the program takes it over.
    char* ResultText;
    // --- End of XML loading and writing.
    // --- XQuery runs: node access, FLWOR tuples and RETURN results (node_access.cpp,
    // node_compare.cpp, seen_set.cpp, flwor_tuples.cpp, return_results.cpp).
    int32_t OpBeginTupleList();
    int32_t OpForExpand();
    int32_t OpBindPathNodes() { return BindPathNodes(false); }
    int32_t OpBindPathNodesGrouped() { return BindPathNodes(true); }
    int32_t OpDistinctSlotNodes();
    int32_t OpLetCount() { return LetAggregate(AGG_COUNT); }
    int32_t OpLetSum() { return LetAggregate(AGG_SUM); }
    int32_t OpLetAvg() { return LetAggregate(AGG_AVG); }
    int32_t OpLetMax() { return LetAggregate(AGG_MAX); }
    int32_t OpLetMin() { return LetAggregate(AGG_MIN); }
    int32_t OpLetNodes();
    int32_t OpLetValue();
    int32_t OpReturnRows();
    int32_t OpDistinctResultRows();
    int32_t OpGroupCount() { return GroupFunction(AGG_COUNT); }
    int32_t OpGroupAvg() { return GroupFunction(AGG_AVG); }
    int32_t OpGroupSum() { return GroupFunction(AGG_SUM); }
    int32_t OpGroupMin() { return GroupFunction(AGG_MIN); }
    int32_t OpGroupMax() { return GroupFunction(AGG_MAX); }
    int32_t OpConcat();
    int32_t OpPathStringValue();
    int32_t OpPathToXmlText();
    int32_t OpPathNodeName();
    int32_t OpSlotToXmlText();
    int32_t OpSubselectValue();

    // Typed node values (node_access.h has the plain readers). A date, time or date-time
    // that does not convert leaves its parse error in RunError and gives INVALID_TICKS.
    int64_t GetNodeValueDate(const StoredRow* node);
    int64_t GetNodeValueTime(const StoredRow* node);
    int64_t GetNodeValueDateTime(const StoredRow* node);
    // The value of a node read by an XML value type into a view; false when the node has no
    // value (a NULL VALUE, or a date that does not convert, with RunError set).
    bool NodeValueOf(const StoredRow* node, int32_t valueType, uint32_t testedColumn, struct ValueView* out);

    // Path matching over a path list (an array of path records; the first names the table,
    // the flags and the step predicate of all).
    StoredRow* FindPrecedingNodeByPath(const TableDescriptor* table, StoredRow* row, const TokenRecord& path);
    StoredRow* FindPrecedingNodeByPaths(StoredRow* row, const TokenRecord* const* paths, uint32_t count);
    void MarkEnclosingSubtree(StoredRow* start, const TokenRecord* const* paths, uint32_t count);
    StoredRow* FindNextMatchingDescendant(const StoredRow* context, StoredRow* row, const TokenRecord* const* paths,
                                          uint32_t count, int64_t* level, uint32_t prefixLength);
    bool CollectMatchingDescendants(uint32_t list, const StoredRow* context, StoredRow* start,
                                    const TokenRecord* const* paths, uint32_t count, int64_t level,
                                    uint32_t prefixLength);
    int32_t EvalStepPredicate(const StoredRow* context, StoredRow* candidate, const TokenRecord& path);

    // Node comparisons (node_compare.cpp); each gives 1 or 0.
    int32_t NodeValuesEqual(const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB);
    int32_t CompareNodeValues(const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB, int32_t op);
    int32_t CompareNodesWithValue(const TokenRecord& value, int32_t valueType, int32_t op, uint32_t testedColumn);
    int32_t CompareValueWithNodes(const TokenRecord& value, int32_t valueType, int32_t op, uint32_t testedColumn);
    int32_t CompareNodesWithSubselect(int32_t valueType, const TokenRecord& subselect, int32_t op);
    int32_t CompareSubselectWithNodes(int32_t valueType, const TokenRecord& subselect, int32_t op);

    // The node set operations' scratch rows: the subtree that MarkEnclosingSubtree found, and
    // the two rows a step predicate runs over.
    StoredRow* SubtreeAnchor;
    StoredRow* SubtreeEnd;
    const StoredRow* StepContextNode;
    const StoredRow* StepCandidateNode;
    // Where a step predicate may stand on several enclosing nodes of the candidate (a "//"
    // after it), the run is repeated over them: which one each relative selection of the run
    // takes (0 the nearest), and whether a further one may follow it, in the order they run;
    // and whether a selection of the run found no node of its rank.
    struct StepEnclosingChoice {
        static constexpr uint32_t kSelections = 8;
        uint8_t Rank[kSelections];
        // A rank counts enclosing nodes, at most one per level of a document.
        static_assert(kXmlMaxDepth <= UINT8_MAX, "a rank must count every enclosing node");
        bool MayGoOn[kSelections];
        uint32_t Count;
        bool Missed;
    };
    StepEnclosingChoice StepEnclosing;
    // While a step predicate runs, its path's slot holds the node under test; the node the
    // slot's variable stood on before is kept here (indexed as CurrentRows, from -32), and the
    // mask (bit slot + 32) tells which slots hold a node under test.
    StoredRow* TupleNodes[2 * kMaxTableSlots];
    uint64_t TupleNodeSlots;
    // The node a path operand's walk starts from: its slot's current row, or for a variable
    // named inside a step predicate on its own slot, the node it stands on outside it.
    StoredRow* PathContextRow(const TokenRecord& path) const;
    // A slot's current row, for a slot of this statement or of an enclosing one (negative).
    void SetStepRow(int32_t slot, StoredRow* row);
    // --- End of XQuery runs.

    // --- Path aggregates and path values (path_aggregates.cpp).
    int32_t OpPathCount() { return PathAggregate(AGG_COUNT); }
    int32_t OpPathSum() { return PathAggregate(AGG_SUM); }
    int32_t OpPathAvg() { return PathAggregate(AGG_AVG); }
    int32_t OpPathMax() { return PathAggregate(AGG_MAX); }
    int32_t OpPathMin() { return PathAggregate(AGG_MIN); }
    int32_t OpPathValue();
    int32_t OpValueIn() { return ValueInList(false); }
    int32_t OpValueNotIn() { return ValueInList(true); }
    int32_t OpValueBetween() { return ValueBetween(false); }
    int32_t OpValueNotBetween() { return ValueBetween(true); }
    int32_t OpPushFalse() { return PushBoolean(false) ? 1 : 0; }
    int32_t PathAggregate(AggregateKind kind);
    int32_t ValueInList(bool negated);
    int32_t ValueBetween(bool negated);
    // --- End of path aggregates and path values.

    // --- Node sets of XQuery variables and node-value predicates (node_sets.cpp,
    // node_predicates.cpp, node_selection.cpp).
    int32_t OpResetNodeVariable();
    int32_t OpFilterNodesByCondition();
    int32_t OpSelectNodesByName();
    int32_t OpSelectNodesByIndex();
    int32_t OpFilterNodesBySubtree();
    int32_t OpSelectRelativeNodes();
    // OP_NODE_LT to OP_NODE_NOT_BETWEEN, by opcode.
    int32_t OpNodePredicate(int32_t opcode);
    // --- End of node sets.

    // --- Node update statements (document_inserts.cpp, node_updates.cpp,
    // node_source_updates.cpp, node_update_walk.cpp): INSERT of documents INTO an XML table,
    // DELETE FROM one, and DELETE, RENAME, REPLACE and INSERT of the nodes found below the
    // nodes of a FOR variable, in every form and from every source of new nodes. Each returns
    // 1, or 0 with RunError; the table's index keys are complete again when it returns.
    int32_t OpInsertXmlText();
    int32_t OpInsertXmlSubselect();
    int32_t OpInsertSqlSubselect();
    int32_t OpDeleteNodes();
    int32_t OpRenameNodes();
    int32_t OpUpdateNodeValues();
    int32_t OpReplaceWithValue();
    int32_t OpReplaceWithXmlText();
    int32_t OpReplaceWithSqlSubselect();
    int32_t OpReplaceWithXmlSubselect();
    int32_t OpReplaceWithPathNodes();
    int32_t OpReplaceWithLetNodes();
    int32_t OpInsertValueNode();
    int32_t OpInsertLetNodes();
    int32_t OpInsertPathNodes();
    int32_t OpInsertXmlTextNodes();
    int32_t OpInsertSqlSubselectNodes();
    int32_t OpInsertXmlSubselectNodes();
    int32_t OpTruncateXmlTable();
    // --- End of node update statements.

    // --- Node editing (node_editing.cpp, node_copy_list.cpp): renaming a node, replacing a
    // node or its children, and inserting nodes into, before or after a node of an XmlTable,
    // from three sources: a NodeCopyList of rows of the table itself, the top nodes in node
    // list 1 (NodeLists[NodeListPair + 1]) of a source XmlTable, and the nodes a LET variable
    // holds. Every edit keeps document order, LEVEL, PATH and attribute rows after their
    // element, and gives each inserted top node its POSITION among the same-named children of
    // its new parent (the into forms number on after them; the node, before and after forms
    // renumber every inserted name, and the node form also the replaced target's name, among
    // the parent's children; the children form numbers the new children per name from 1). A
    // handler's own renumbering afterwards finds nothing to change. Index keys are not kept:
    // the caller clears them before (ClearIndexKeys) and rebuilds them after (ReindexNodeRows).
    //
    // Each returns 1, or 0 with RunError set; a refused edit changes no row (names interned on
    // the way stay). Names the edits give stored nodes are permanent whatever the table's
    // TABLE_KIND_PERSISTENT_XML says. Errors: 940 a new PATH would pass what the table's PATH
    // index keys hold (at most 255 characters); 941 an attribute target of the children, into,
    // before or after forms, an element in place of an attribute, or an attribute top node with
    // no element to belong to (a top-level target of the node, before or after forms); 942 the
    // element would get two attributes of one name; 7 or 8 out of memory; 817, 7, 852, 853
    // reading the source table's names; 18 for a source that is not an XmlTable.
    //
    // Rows removed (removed rows are deleted as DeleteRow does, parked inside a transaction)
    // and rows rebuilt under a new address (a PATH that outgrows its block) are followed in
    // the node lists, the current rows and the tuples of ResultSet: a removed row's entries
    // become null (skip them), a rebuilt row's point at the new row. Nothing else is followed.
    //
    // RenameNode: TOKEN becomes nameId, the last component of PATH its decimal; an element's
    // attribute rows and subtree get the new PATH prefix. POSITIONs stay. 942 when an
    // attribute would take the name of another attribute of its element.
    int32_t RenameNode(TableDescriptor* table, StoredRow* node, uint32_t nameId);
    // A copy of the row (its seven columns and texts) linked at the front of the list; callers
    // take rows from the table's end backward, so the list ends in document order. Null with
    // RunError 7 when the entry cannot be had. FreeNodeCopyList frees the list.
    NodeCopyEntry* CopyNodeRowToList(NodeCopyList* list, const StoredRow* row);
    // Row copies: the entries are rows of table itself (their TOKEN and PATH are its names;
    // the top copy has LEVEL 1 and a PATH of its own names from the top). The list is not
    // changed; it serves every target. ReplaceNodeWithRowCopies gives the top copy target's
    // NODEID (it stands for the target).
    int32_t ReplaceChildrenWithRowCopies(const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
    int32_t ReplaceNodeWithRowCopies(const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
    int32_t InsertRowCopiesInto(const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
    int32_t InsertRowCopiesBefore(const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
    int32_t InsertRowCopiesAfter(const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
    // Table nodes: the top nodes of node list 1, rows of source (which may be target's own
    // table), each with its subtree; names are taken through the source's token array and
    // interned in target. lastName, when given, receives the NameId (in target) of the last
    // top node inserted, 0 when none was. An empty node list 1 removes what the form removes
    // and inserts nothing.
    int32_t ReplaceChildrenWithTableNodes(TableDescriptor* target, const TableDescriptor* source, StoredRow* node);
    int32_t ReplaceNodeWithTableNodes(TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                                      uint32_t* lastName);
    int32_t InsertTableNodesInto(TableDescriptor* target, const TableDescriptor* source, StoredRow* node);
    int32_t InsertTableNodesBefore(TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                                   uint32_t* lastName);
    int32_t InsertTableNodesAfter(TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                                  uint32_t* lastName);
    // LET nodes: the nodes a LET variable holds (LetSourceOf its operand), each with its
    // subtree; otherwise as the table nodes.
    struct LetNodeSource {
        const TableDescriptor* LetTable;   // one 8-byte column: a node's address per row
        const StoredRow* First;            // the variable's first row; its nodes end at a 0 address
        const TableDescriptor* NodeTable;  // the XmlTable the nodes are rows of
    };
    // The LET variable's current nodes: its slot's current row of its LetTable, the nodes being
    // rows of its Descriptor (null when that is no XmlTable, which the operations refuse with 18).
    LetNodeSource LetSourceOf(const TokenRecord& variable) const;
    int32_t ReplaceChildrenWithLetNodes(TableDescriptor* target, const LetNodeSource& source, StoredRow* node);
    int32_t ReplaceNodeWithLetNodes(TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                                    uint32_t* lastName);
    int32_t InsertLetNodesInto(TableDescriptor* target, const LetNodeSource& source, StoredRow* node);
    int32_t InsertLetNodesBefore(TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                                 uint32_t* lastName);
    int32_t InsertLetNodesAfter(TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                                uint32_t* lastName);
    // --- End of node editing.
    // --- Path predicates on the current node and the general path comparison
    // (path_predicates.cpp, path_compare.cpp).
    // OP_PATH_LT to OP_PATH_NOT_BETWEEN and OP_VALUE_PATH_LT to OP_VALUE_PATH_NE, by opcode.
    int32_t OpPathPredicate(int32_t opcode);
    int32_t OpXqlCompare(int32_t op);
    // --- End of path predicates.

    // --- Subselects and SQL tables as XML nodes, the statement's temporary tables and
    // --- last() (subselect_nodes.cpp, sql_row_elements.cpp, sql_node_text.cpp,
    // --- statement_tables.cpp, last_position.cpp).
    int32_t OpBindXmlSubselect();
    int32_t OpBindSqlSubselectRows();
    int32_t OpBindSqlSubselectValues();
    int32_t OpSqlTableToXml();
    int32_t OpRegisterTempTable();
    int32_t OpDropTable();
    int32_t OpLastPosition();
    int32_t OpDropXmlNameKeys();
    // The VALUE text of a node made from column c (from 0) of an SQL value, by the column's
    // type code: text and blobs as they are, booleans "true"/"false", integers in decimal,
    // floating values with six decimals, dates, times and date-times in the instance's output
    // patterns. False when the value is NULL (no text). From a row of a result
    // (ResultColumnText) or from a stored row of an SQL table (StoredColumnText).
    bool ResultColumnText(const RowSet* rows, RowNode* node, int32_t column, SqlNodeText* out);
    bool StoredColumnText(const TableDescriptor* table, const StoredRow* row, uint32_t column, SqlNodeText* out);
    // Adds after the last row of an XML table one row element per row of an SQL result, with a
    // child per non-NULL column: the element named after the result's table when it has one
    // slot, else "row", LEVEL 1, POSITION numbered on after the table's top-level elements of
    // that name (from 1); the children LEVEL 2, POSITION 1, named after their columns. The row
    // name, then the column names in column order, are interned first as names of stored
    // nodes (never statement-scoped). The cursor is attached to the result and put back.
    // *before gets the row the new rows follow (null when the table was empty), so the caller
    // finds them. False with RunError (7 or 8 out of memory); rows added before stay.
    bool AppendSqlRowElements(TableDescriptor* target, RowSet* rows, StoredRow** before);
    // 1 + the POSITION of the table's last top-level element of the name, searching back from
    // its last row; 1 when it has none.
    int64_t NextTopPosition(const TableDescriptor* table, uint32_t nameId);
    // The node sources of the update statements: run the subselect operand (SqlSource its
    // temporary XML table) and load its rows into that table, an XML
    // subselect's first column as XML text (815 when it is not text, 814 when the text does
    // not parse, 1003 when the load cannot start), an SQL subselect's rows as row elements.
    // The new top-level nodes, in order, are appended to node list 1 (NodeListPair + 1),
    // which the caller empties when it wants only this load's nodes; a result without rows
    // adds none (no slot is bound). 1, or 0 with RunError (also 7 and the nested run's
    // errors); a failed XML load takes its rows back out, SQL rows added before stay.
    int32_t LoadXmlSubselectNodes(const TokenRecord* subselect);
    int32_t LoadSqlSubselectNodes(const TokenRecord* subselect);
    // --- End of subselects and SQL tables as XML nodes.

    // Fields.
    StatementContext Context;
    const uintptr_t* CodeStart;
    const uintptr_t* ProgramCounter;
    uintptr_t ValueStack[kValueStackEntries];
    uintptr_t* StackTop;
    RowSet* ResultSet;
    RowSet* TupleSets[kTupleSetEntries];
    uint32_t TuplePayloadSize;  // bytes of a tuple node's payload: a row pointer per FROM table
    uint32_t SlotCount;
    TableDescriptor* SlotTables[kMaxTableSlots];
    SlotRowList SlotRows[kMaxTableSlots];
    int32_t SlotRowIndex[kMaxTableSlots];
    // Indexes -32..-1 of CurrentRows are the enclosing statements' rows, 0..31 the slots'.
    StoredRow* RowPointers[2 * kMaxTableSlots];
    StoredRow** CurrentRows;
    TokenRecord Temporaries[kTemporaryCount];
    char* TemporaryTexts[kTemporaryCount];  // the text buffer each temporary owns, or null
    uint32_t TemporaryCount;
    uint32_t TemporaryHighWater;  // temporaries taken at least once in this run
    uint32_t RunAffectedRows;
    // The values of one projected row, in result-column order, and their count.
    TokenRecord* ProjectionItems[kMaxResultColumns];
    uint32_t ProjectionCount;
    uint32_t NodeListPair;
    NodeListState NodeLists[kNodeListCount];
    // Some node list may hold rows or a heap array: set by every append, cleared when all are
    // released, so a run that used none passes them over.
    bool NodeListsInUse;

    // A column reference's storage class and field offset, by its table.
    static uint32_t StorageClassOf(const TokenRecord& column) {
        return column.Column < kMaxColumns ? column.Descriptor->StorageClasses[column.Column] : 0;
    }
    static uint32_t FieldOffsetOf(const TokenRecord& column) {
        return column.Column < kMaxColumns ? column.Descriptor->FieldOffsets[column.Column] : 0;
    }
    // Skips a block up to and past its OP_END.
    void SkipBlock();
    // After a handler ran its block per row, the program counter stands past it already.
    void SkipBlockUnlessRan(const uintptr_t* block, bool ran) {
        if (ran) return;
        ProgramCounter = block;
        SkipBlock();
    }
    // Runs a predicate block for the current rows: 1 true, 0 false, -1 failed.
    int32_t BlockIsTrue(const uintptr_t* block);
    // A new empty result set of the statement's slots in place of the current one.
    bool NewResultSet();

private:
    int32_t RunFrom(const uintptr_t* code);
    void CleanupRun();
    // Frees the node-list arrays and the position counters.
    void ReleaseWorkArrays();

    // XQuery runs.
    int32_t BindPathNodes(bool grouped);
    int32_t LetAggregate(AggregateKind kind);
    int32_t GroupFunction(AggregateKind kind);
    bool NodeMatchesStep(const StoredRow* context, StoredRow* row, const TokenRecord* const* paths, uint32_t count,
                         uint32_t prefixLength);
    int32_t NodesAgainstValue(const TokenRecord& value, int32_t valueType, int32_t op, uint32_t testedColumn);
    int32_t NodesAgainstSubselect(int32_t valueType, const TokenRecord& subselect, int32_t op);
};

extern thread_local Interpreter* CurrentInterpreter;

// Frees the result set, which no tuple-set entry then points at; ResultSet is null after.
void DropResultSet(Interpreter& in);

}  // namespace qarn
