// What every FLWOR statement carries besides its clauses: the node filters of paths with
// predicates, the registration of its LET value tables, the drop of its temporary XML tables
// and of the statement-scoped names of its persistent XML tables, and the undoing of those
// tables when the statement fails to build.
#include <initializer_list>

#include "builder/code_builder.h"

#include "builder/xquery/xquery_bindings.h"
#include "builder/xquery/xquery_flwor.h"
#include "builder/xquery/xquery_statement_tables.h"
#include "parser/opcode_table.h"
#include "storage/table_access.h"

namespace qarn {

int32_t CompileNodeFilter(CodeBuilder& b) {
    b.InNodeFilter = true;
    TokenRecord* path = CollectOwnPredicates(b, MK_NODE_FILTER_END, OP_SELECT_RELATIVE_NODES);
    b.InNodeFilter = false;
    if (path == nullptr) return 0;
    // A predicate whose every term is a constant that holds keeps every node: what is left of
    // it are the node tests that only set each term's context, and a filter of those alone
    // would leave no value and keep no node.
    bool anyTest = b.Flwor.BindingTerms[0].Kind == kTermListFalse;
    for (const WhereTerm* t = b.Flwor.BindingTerms; !anyTest && t->Kind != 0; ++t) anyTest = t->Kind != TERM_NODE_TEST;
    if (!anyTest) {
        path->FilterCode = nullptr;
        return 1;
    }
    // The node handlers run the filter from here for each node the path reaches.
    path->FilterCode = &b.Program[b.WritePos];
    return EmitXqlVarTermConjunction(b, path, b.Flwor.BindingTerms) && b.EmitTail();
}

int32_t EmitTablePushes(CodeBuilder& b, uintptr_t closing, uintptr_t opcode) {
    int32_t p = b.ReadPos + 1;
    for (; p < kProgramBufferWords && b.Copy[p] != closing && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] != OP_PUSH) continue;
        auto* table = reinterpret_cast<TableDescriptor*>(b.Copy[++p]);
        if (!b.EmitPushTable(table) || !b.EmitOp(opcode)) return 0;
    }
    b.ReadPos = p;
    return 1;
}

namespace {

// Every table the statement's drop, name-key and register sections name, in all its programs,
// with the section: the temporary XML tables, the statement-scoped names of persistent ones,
// then the LET value tables. Operand words are skipped, so no address is read as a marker.
template <class Visit>
void ForEachStatementTable(const CodeBuilder& b, Visit visit) {
    for (uintptr_t section : {static_cast<uintptr_t>(MK_DROP_TABLES),
                              static_cast<uintptr_t>(MK_DROP_NAME_KEYS),
                              static_cast<uintptr_t>(MK_REGISTER_TABLES)}) {
        uintptr_t closing = section + 1;
        bool inside = false;
        for (int32_t p = 1; p < kProgramBufferWords; ++p) {
            uintptr_t w = b.Copy[p];
            if (w == OP_PUSH) {
                auto* table = reinterpret_cast<TableDescriptor*>(b.Copy[++p]);
                if (inside && table != nullptr) visit(section, table);
            } else if (w == section) {
                inside = true;
            } else if (w == closing) {
                inside = false;
            }
        }
    }
}

}  // namespace

void DropStatementTempTables(CodeBuilder& b) {
    ForEachStatementTable(b, [&](uintptr_t section, TableDescriptor* table) {
        if (section == MK_DROP_NAME_KEYS) DropNodeNameRows(table);
        else b.Context.Services->DropStatementTable(b.Context.Owner, table);
    });
}

void SettleJoinSites(CodeBuilder& b, bool writes) {
    for (int32_t i = 0; i < b.Flwor.JoinSiteCount; ++i) {
        // The tables the statement drops or registers are its own: it loads or fills them as
        // it runs, perhaps once per run of a subselect.
        bool own = false;
        if (!writes)
            ForEachStatementTable(b, [&](uintptr_t section, const TableDescriptor* table) {
                own = own || (section != MK_DROP_NAME_KEYS && table == b.Flwor.JoinTables[i]);
            });
        if (!writes && !own) continue;
        uintptr_t& word = b.Program[b.Flwor.JoinSites[i]];
        if (word == HandlerWord(OP_FILTER_JOINED_NODES)) word = HandlerWord(OP_FILTER_NODES);
        else if (word == HandlerWord(OP_SELECT_JOINED_NODES)) word = HandlerWord(OP_SELECT_FILTERED_NODES);
    }
}

}  // namespace qarn
