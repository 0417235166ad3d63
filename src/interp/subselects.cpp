// Subselects: the nested runs of a subselect's code on the same instance, the reading of their
// results, the results a run keeps, and their four uses: a scalar value, a comparison
// quantified by ALL or ANY (SOME), EXISTS and the list of IN.
//
// A nested run writes its error into the enclosing run and receives the enclosing rows, so a
// correlated subselect at any depth reads the current rows of every statement around it. An
// uncorrelated subselect's result is kept under its subselect number for the rest of the run,
// so it runs once however many rows test it and whichever fragment uses it; a kept scalar value
// is a copy of its own, never a temporary that a later fragment takes again. The statement's
// outermost run keeps these results for every nested run, so an uncorrelated subselect inside
// a correlated one is not run again for each row of the correlated one. A correlated result is
// computed at each use and freed after it.
#include "interp/subselects.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/predicate_handlers.h"
#include "interp/row_access.h"
#include "interp/row_values.h"
#include "interp/value_compare.h"
#include "parser/opcodes.h"
#include "storage/local_store.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

enum TypeGroup { GROUP_NONE, GROUP_TEXT, GROUP_BOOL, GROUP_INT, GROUP_DOUBLE };

// The group of a result column's type code: declared types of table columns and the value
// types of computed columns. An XML node is a value of no group.
TypeGroup GroupOfType(int32_t type) {
    if (type == TK_XML_TEXT) return GROUP_TEXT;
    if (type == TK_BOOLEAN_LITERAL) return GROUP_BOOL;
    if (type == TK_XML_NODE) return GROUP_NONE;
    switch (StorageClassOfType(type)) {
        case SC_STRING: return GROUP_TEXT;
        case SC_BOOL: return GROUP_BOOL;
        case SC_INT64: return GROUP_INT;
        case SC_DOUBLE: return GROUP_DOUBLE;
        default: return GROUP_NONE;
    }
}

bool IsIntegerKind(uint32_t kind) {
    return kind == SC_INT64 || kind == SC_COUNTER || kind == SC_BOOL || kind == 7 || (kind >= 10 && kind <= 14);
}

// The kind a value record asks of a subselect it meets; 0 (the column's own type) for others.
uint32_t KindOfValue(const TokenRecord& value) {
    switch (value.Type) {
        case TK_STRING_LITERAL: return SC_STRING;
        case TK_INTEGER_LITERAL: return SC_INT64;
        case TK_FLOAT_LITERAL: return SC_DOUBLE;
        case TK_BOOLEAN_LITERAL: return SC_BOOL;
        default: return 0;
    }
}

}  // namespace

// Column 1 of a result row converted to the kind into out (a text points into the row); 0, or
// 801 when the kind cannot take the column's value.
uint32_t ReadFirstColumn(const RowSet* rows, RowNode* node, uint32_t kind, bool emptyTextIsNull, TokenRecord* out) {
    *out = TokenRecord{};
    const int32_t type = rows->ColumnTypes[0];
    if (RowValueIsNull(rows, node, 0)) {
        out->Type = TK_NULL;
        out->DeclaredType = type;
        return 0;
    }
    const TypeGroup group = GroupOfType(type);
    if (group == GROUP_NONE) return ERR_SUBSELECT_TYPE_MISMATCH;
    if (kind == 0) kind = group == GROUP_TEXT ? SC_STRING : group == GROUP_DOUBLE ? SC_DOUBLE : SC_INT64;
    if (kind == SC_STRING) {
        if (group != GROUP_TEXT) return ERR_SUBSELECT_TYPE_MISMATCH;
        uint32_t length = 0;
        const char* text = RowValueText(rows, node, 0, &length);
        if (length == 0 && emptyTextIsNull) {
            out->Type = TK_NULL;
            out->DeclaredType = type;
            return 0;
        }
        out->Type = TK_STRING_LITERAL;
        out->Text = const_cast<char*>(text);
        out->Length = length;
        return 0;
    }
    if (group == GROUP_TEXT) return ERR_SUBSELECT_TYPE_MISMATCH;
    if (kind == SC_DOUBLE) {
        double value = group == GROUP_BOOL ? (RowValueBool(rows, node, 0) ? 1.0 : 0.0)
                       : group == GROUP_INT ? static_cast<double>(RowValueInt64(rows, node, 0))
                                            : RowValueDouble(rows, node, 0);
        SetDouble(out, value);
        return 0;
    }
    if (!IsIntegerKind(kind)) return ERR_SUBSELECT_TYPE_MISMATCH;
    int64_t value = group == GROUP_BOOL ? (RowValueBool(rows, node, 0) ? 1 : 0)
                    : group == GROUP_INT ? RowValueInt64(rows, node, 0)
                                         : TruncateToInt64(RowValueDouble(rows, node, 0));
    SetInteger(out, value);
    return 0;
}

namespace {

// A scalar value kept for the run: the record, the kind it was converted to, then its text.
struct KeptValue {
    TokenRecord Record;
    uint32_t Kind;
};

// The cache entry of an uncorrelated subselect, -1 for one that is computed at every use.
int32_t CacheEntryOf(const TokenRecord& subselect) {
    if (subselect.Type != TK_SUBSELECT) return -1;
    if (subselect.Slot < 1 || subselect.Slot > static_cast<int32_t>(kSubselectCacheEntries)) return -1;
    return subselect.Slot - 1;
}

uint32_t RowCountOf(const RowSet* set) { return set != nullptr ? set->Nodes.Count : 0; }

}  // namespace

void ReleaseSubselectList(SubselectList& list) {
    LocalStoreFree(list.Values);
    FreeRowSet(list.Release);
    list = SubselectList{};
}

// A subselect's code runs in an interpreter of its own; the run's error becomes the caller's.
bool RunSubselect(Interpreter& in, const TokenRecord& subselect, RowSet** result) {
    *result = nullptr;
    if (subselect.SubselectCode == nullptr || in.Context.Owner == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    // The one the last nested run left is reused: a run sets up what it uses and its clean-up
    // leaves nothing behind, as for the instance's own interpreter from statement to statement.
    Interpreter* nested = in.Subselects.SpareNested;
    in.Subselects.SpareNested = nullptr;
    if (nested == nullptr) nested = Interpreter::Create(in.Context);
    if (nested == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    nested->Subselects.ResultKeeper = in.Keeper();
    ++in.Keeper()->Subselects.Runs;
    uint32_t error = 0;
    nested->RunProgram(subselect.SubselectCode, &error, result, in.OuterRowArray(), in.Context);
    if (in.Running)
        in.Subselects.SpareNested = nested;
    else
        Interpreter::Free(nested);
    if (error != 0) return in.Fail(error);
    return true;
}

bool SubselectRows(Interpreter& in, const TokenRecord& subselect, RowSet** rows, RowSet** release) {
    *release = nullptr;
    int32_t entry = CacheEntryOf(subselect);
    RowSet** kept = entry >= 0 ? &in.Keeper()->Subselects.SetCache[entry] : nullptr;
    if (kept != nullptr && *kept != nullptr) {
        *rows = *kept;
        return true;
    }
    if (!RunSubselect(in, subselect, rows)) return false;
    if (kept != nullptr)
        *kept = *rows;
    else
        *release = *rows;
    return true;
}

bool ScalarSubselectValue(Interpreter& in, const TokenRecord& subselect, uint32_t kind, const TokenRecord** value) {
    int32_t entry = CacheEntryOf(subselect);
    TokenRecord** cache = in.Keeper()->Subselects.ValueCache;
    if (entry >= 0 && cache[entry] != nullptr) {
        auto* kept = reinterpret_cast<KeptValue*>(cache[entry]);
        // One subselect stands in one place of a statement, so it is always asked for one kind.
        if (kept->Kind == kind) {
            *value = &kept->Record;
            return true;
        }
    }
    RowSet* set = nullptr;
    if (!RunSubselect(in, subselect, &set)) return false;
    uint32_t rows = RowCountOf(set);
    if (rows >= 2) {
        FreeRowSet(set);
        return in.Fail(ERR_SUBSELECT_MULTIPLE_ROWS);
    }
    TokenRecord read{};
    read.Type = TK_NULL;
    read.DeclaredType = TK_STRING_LITERAL;
    if (rows == 1) {
        uint32_t error = ReadFirstColumn(set, set->Nodes.First, kind, kind == SC_STRING, &read);
        if (error != 0) {
            FreeRowSet(set);
            return in.Fail(error);
        }
    }
    // The text is copied while the result still holds it.
    const uint32_t length = read.Type == TK_STRING_LITERAL ? read.Length : 0;
    TokenRecord* record;
    bool ok = true;
    if (entry >= 0) {
        auto* kept = static_cast<KeptValue*>(LocalStoreAlloc(sizeof(KeptValue) + length + 1));
        if (kept == nullptr) {
            ok = in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        } else {
            LocalStoreFree(cache[entry]);
            kept->Record = read;
            kept->Kind = kind;
            if (read.Type == TK_STRING_LITERAL) {
                char* text = reinterpret_cast<char*>(kept + 1);
                if (length > 0) std::memcpy(text, read.Text, length);
                text[length] = 0;
                kept->Record.Text = text;
            }
            cache[entry] = &kept->Record;
            record = &kept->Record;
        }
    } else {
        record = in.TakeTemporary();
        if (record == nullptr) {
            ok = false;
        } else {
            *record = read;
            if (read.Type == TK_STRING_LITERAL) {
                record->Text = in.TemporaryText(record, read.Text, length);
                ok = record->Text != nullptr;
            }
        }
    }
    in.GiveBackRowSet(set);
    if (!ok) return false;
    *value = record;
    return true;
}

bool FetchSubselectList(Interpreter& in, const TokenRecord& subselect, uint32_t storageClass, SubselectList* list) {
    *list = SubselectList{};
    RowSet* rows = nullptr;
    if (!SubselectRows(in, subselect, &rows, &list->Release)) return false;
    const uint32_t count = RowCountOf(rows);
    list->NoRows = count == 0;
    if (count > kMaxInSubselectRows) {
        ReleaseSubselectList(*list);
        return in.Fail(ERR_IN_SUBSELECT_TOO_MANY_ROWS);
    }
    if (count == 0) return true;
    list->Values = static_cast<TokenRecord*>(LocalStoreAlloc(count * sizeof(TokenRecord)));
    if (list->Values == nullptr) {
        ReleaseSubselectList(*list);
        return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    uint32_t error = 0;
    for (RowNode* node = rows->Nodes.First; node != nullptr && error == 0; node = node->Next) {
        TokenRecord& value = list->Values[list->Count];
        error = ReadFirstColumn(rows, node, storageClass, false, &value);
        if (error == 0 && value.Type != TK_NULL) ++list->Count;
    }
    if (error != 0) {
        ReleaseSubselectList(*list);
        return in.Fail(error);
    }
    return true;
}

int32_t OpSetSubqueryQuantifier(Interpreter& in, int32_t quantifier) {
    in.Subselects.PendingQuantifier = static_cast<uint32_t>(quantifier);
    return 1;
}

int32_t OpExists(Interpreter& in, int32_t opcode) {
    auto* subselect = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (!IsSubselectRecord(subselect)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    RowSet* rows = nullptr;
    RowSet* release = nullptr;
    if (!SubselectRows(in, *subselect, &rows, &release)) return 0;
    const bool any = RowCountOf(rows) > 0;
    FreeRowSet(release);
    return in.PushBoolean(opcode == OP_EXISTS ? any : !any) ? 1 : 0;
}

namespace {

// The scalar value of a subselect operand in place of its record; false after an error. A
// column on the other side asks for its storage class, a value for its own type's kind.
bool ResolveScalar(Interpreter& in, TokenRecord** operand, const TokenRecord& other) {
    uint32_t kind = other.Type == TK_IDENTIFIER ? Interpreter::StorageClassOf(other)
                    : IsSubselectRecord(&other) ? 0
                                                : KindOfValue(other);
    const TokenRecord* value = nullptr;
    if (!ScalarSubselectValue(in, **operand, kind, &value)) return false;
    *operand = const_cast<TokenRecord*>(value);
    return true;
}

}  // namespace

int32_t CompareWithSubselect(Interpreter& in, TokenRecord* left, TokenRecord* right, int32_t op) {
    const uint32_t quantifier = in.Subselects.PendingQuantifier;
    in.Subselects.PendingQuantifier = 0;
    if (quantifier == 0) {
        // The right one first, so that the left one takes its kind from the right's value.
        if (IsSubselectRecord(right) && !ResolveScalar(in, &right, *left)) return 0;
        if (IsSubselectRecord(left) && !ResolveScalar(in, &left, *right)) return 0;
        // A subselect that gave NULL meets everything as false, = included: it is no NULL test.
        if (left->Type == TK_NULL || right->Type == TK_NULL) return in.PushBoolean(false) ? 1 : 0;
        if (!in.PushValue(reinterpret_cast<uintptr_t>(left)) || !in.PushValue(reinterpret_cast<uintptr_t>(right)))
            return 0;
        return OpCompare(in, op);
    }

    // other OP each fetched value; with the subselect on the left the operator turns round.
    const bool subselectLeft = IsSubselectRecord(left) && !IsSubselectRecord(right);
    TokenRecord* subselect = subselectLeft ? left : right;
    TokenRecord* other = subselectLeft ? right : left;
    if (!IsSubselectRecord(subselect)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const int32_t relation = subselectLeft ? MirrorOperator(op) : op;
    if (IsSubselectRecord(other) && !ResolveScalar(in, &other, *other)) return 0;
    const bool column = other->Type == TK_IDENTIFIER;
    if (column && other->Descriptor == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const StoredRow* row = column ? in.CurrentRowOf(*other) : nullptr;
    if (other->Type == TK_NULL || (column && (row == nullptr || RowIsNull(row, other->Column))))
        return in.PushBoolean(false) ? 1 : 0;
    const uint32_t kind = column ? Interpreter::StorageClassOf(*other) : KindOfValue(*other);

    RowSet* rows = nullptr;
    RowSet* release = nullptr;
    if (!SubselectRows(in, *subselect, &rows, &release)) return 0;
    const bool all = quantifier == OP_ALL;
    bool compared = false, result = false;
    uint32_t error = 0;
    error = ForEachFirstColumn(rows, kind, [&](const TokenRecord& fetched) {
        if (fetched.Type == TK_NULL) {
            // No value is not greater than a NULL; ANY looks for one that holds.
            if (!all) return true;
            compared = true;
            result = false;
            return false;
        }
        result = column ? CompareColumnWithValue(row, fetched, other->Column, Interpreter::FieldOffsetOf(*other),
                                                 Interpreter::StorageClassOf(*other), relation) != 0
                        : CompareValues(*other, fetched, relation) != 0;
        compared = true;
        return result == all;
    });
    FreeRowSet(release);
    if (error != 0) return in.FailRun(error);
    // No rows, or only NULLs under ANY: no comparison was made, and none held.
    return in.PushBoolean(compared && result) ? 1 : 0;
}

void ReleaseSubselectCaches(Interpreter& in) {
    // A run without subselects leaves every entry empty: one pass that branches on no entry
    // tells so, and the walks below run only when something is kept.
    uintptr_t kept = 0;
    for (const TokenRecord* value : in.Subselects.ValueCache) kept |= reinterpret_cast<uintptr_t>(value);
    for (const RowSet* set : in.Subselects.SetCache) kept |= reinterpret_cast<uintptr_t>(set);
    if (kept == 0) return;
    for (TokenRecord*& value : in.Subselects.ValueCache) {
        if (value == nullptr) continue;
        // The record is the first member of the block that holds it.
        LocalStoreFree(value);
        value = nullptr;
    }
    for (RowSet*& set : in.Subselects.SetCache) {
        if (set == nullptr) continue;
        FreeRowSet(set);
        set = nullptr;
    }
}

}  // namespace qarn
