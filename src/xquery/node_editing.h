// The node edits over an XmlTable that the update handlers make, and the one sibling-numbering
// step they share with them.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

class Interpreter;
struct NodeCopyList;
class TableStore;
struct TokenRecord;

// Node editing: renaming a node, replacing a node or its children, and inserting nodes into,
// before or after a node of an XmlTable, from three sources: a NodeCopyList of rows of the
// table itself, the top nodes in node list 1 (Xml.NodeLists[Xml.NodeListPair + 1]) of a
// source XmlTable, and the nodes a LET variable holds. Every edit keeps document order, LEVEL, PATH and attribute rows after their
// element, and gives each inserted top node its POSITION among the same-named children of
// its new parent (the into forms number on after them; the node, before and after forms
// renumber every inserted name, and the node form also the replaced target's name, among
// the parent's children; the children form numbers the new children per name from 1). A
// handler's own renumbering afterwards finds nothing to change. The TOKEN and PATH keys of
// the rows an edit takes out, rewrites or links are kept up to date where the table keeps
// their places and has no other index (storage/node_key_places.h); in any other table the
// caller clears the keys before (ClearIndexKeys) and rebuilds them after (ReindexNodeRows), as
// it does when an edit takes them away for a rebuild.
//
// Each returns 1, or 0 with the run error set; a refused edit changes no row (names interned on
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
// Within a NodeEditSeries (node_edit_series.h) that happens, and the sibling numbering the
// edits leave to a parent, when the series ends or moves on; the series also gives the edits
// the parents their handler knows.
//
// RenameNode: TOKEN becomes nameId, the last component of PATH its decimal; an element's
// attribute rows and subtree get the new PATH prefix. POSITIONs stay. 942 when an
// attribute would take the name of another attribute of its element.
int32_t RenameNode(Interpreter& in, TableDescriptor* table, StoredRow* node, uint32_t nameId);
// The element an element row is a child of as the edits find it: the element that the rows
// before it of a LEVEL below its own end in (past its attribute rows); null for a top-level
// element or when they end in none.
StoredRow* ParentElement(const TableStore& store, const StoredRow* element);
// Row copies: the entries are rows of table itself (their TOKEN and PATH are its names;
// the top copy has LEVEL 1 and a PATH of its own names from the top). The list is not
// changed; it serves every target. ReplaceNodeWithRowCopies gives the top copy target's
// NODEID (it stands for the target).
int32_t ReplaceChildrenWithRowCopies(Interpreter& in, const NodeCopyList* list, TableDescriptor* table,
                                     StoredRow* target);
int32_t ReplaceNodeWithRowCopies(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
int32_t InsertRowCopiesInto(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
int32_t InsertRowCopiesBefore(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
int32_t InsertRowCopiesAfter(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target);
// Table nodes: the top nodes of node list 1, rows of source (which may be target's own
// table), each with its subtree; names are taken through the source's token array and
// interned in target. lastName, when given, receives the NameId (in target) of the last
// top node inserted, 0 when none was. An empty node list 1 removes what the form removes
// and inserts nothing.
int32_t ReplaceChildrenWithTableNodes(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                                      StoredRow* node);
int32_t ReplaceNodeWithTableNodes(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                                  StoredRow* node, uint32_t* lastName);
int32_t InsertTableNodesInto(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node);
int32_t InsertTableNodesBefore(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                               uint32_t* lastName);
int32_t InsertTableNodesAfter(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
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
LetNodeSource LetSourceOf(const Interpreter& in, const TokenRecord& variable);
int32_t ReplaceChildrenWithLetNodes(Interpreter& in, TableDescriptor* target, const LetNodeSource& source,
                                    StoredRow* node);
int32_t ReplaceNodeWithLetNodes(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                                uint32_t* lastName);
int32_t InsertLetNodesInto(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node);
int32_t InsertLetNodesBefore(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                             uint32_t* lastName);
int32_t InsertLetNodesAfter(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                            uint32_t* lastName);

// Gives the element children of parent (null: the top-level elements of the table) with
// LEVEL level and TOKEN nameId the POSITIONs 1, 2, 3, ... in document order.
void RenumberNodeName(const TableDescriptor* table, StoredRow* parent, int64_t level, int64_t nameId);

}  // namespace qarn
