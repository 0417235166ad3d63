// The name binder, table side: FROM, UPDATE and INTO lists with their aliases, the star of a
// select list, nested subselects (their closing index, their own scope), and qualified column
// references ("t.c": the qualifier and "." retired, the column given its table's slot). Columns
// without a qualifier are looked up in the table descriptors by the column binder, which also
// marks correlated subselects through the outer distance.
#include <cstring>

#include "parser/query_parser.h"

namespace qarn {
namespace {

bool IsListEnd(int32_t t) {
    return t == TK_WHERE || t == TK_SELECT || t == TK_GROUP || t == TK_ORDER || t == TK_FOR ||
           t == TK_SET;
}

bool SameName(const TableEntry& e, const TokenRecord& t) {
    return e.NameLength == t.Length && std::memcmp(e.Name, t.Text, t.Length) == 0;
}

}  // namespace

int32_t QueryParser::BindNames(int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                               int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance) {
    TokenRecord* tk = TokenArray;
    const int32_t firstEntry = entryCount;
    const int32_t firstSlot = nextSlot;
    auto type = [&](int32_t i) { return i >= 0 && i < end ? tk[i].Type : 0; };
    auto adjacentToOperator = [&](int32_t i) {
        int32_t p = type(i - 1), n = type(i + 1);
        return p == '.' || n == '.' || IsComparison(p) || IsComparison(n);
    };

    // Records the table token at `bound` (an alias or the table name itself).
    auto record = [&](int32_t bound, TableDescriptor* table) -> int32_t {
        TokenRecord& t = tk[bound];
        for (int32_t e = entryCount - 1; e >= 0 && entries[e].Depth == depth; --e)
            if (SameName(entries[e], t)) return Fail(129, bound);
        if (entryCount + 1 >= kMaxBinderEntries) return Fail(136, bound);
        TableEntry& e = entries[entryCount++];
        e = TableEntry{};
        e.Name = t.Text;
        e.NameLength = t.Length;
        e.Table = table;
        e.Depth = depth;
        e.TableSlot = nextSlot--;
        t.Descriptor = table;
        t.Flags |= TF_TABLE;
        t.Slot = e.TableSlot;
        return 1;
    };
    auto findTable = [&](int32_t i, TableDescriptor*& table) -> int32_t {
        table = nullptr;
        if (FindTable == nullptr) return 1;
        table = FindTable(FindTableContext, tk[i].Text, tk[i].Length);
        return table != nullptr;
    };

    // Pass 1: tables and subselects.
    bool selectList = true;
    for (int32_t i = start + 1; i < end; ++i) {
        int32_t t = tk[i].Type;
        if (t == TK_ASTERISK && selectList) {
            int32_t n = type(i + 1);
            if (n == ',' || n == ')' || n == TK_FROM) tk[i].Type = TK_ALL_COLUMNS;
            continue;
        }
        // A bracket that must hold a subselect but holds something else is refused before its
        // FROM list could be bound into this statement's scope.
        if ((t == TK_EXISTS || t == TK_SOME || t == TK_ANY || t == TK_ALL) &&
            type(i + 1) == '(' && !OpensSubselect(type(i + 2)))
            return Fail(151, i + 2);
        if (t == '(' && IsSubselectWord(type(i + 1)) && !OpensSubselect(type(i + 1)))
            return Fail(151, i + 1);
        if (t == TK_SELECT) {
            int32_t close = end;
            for (int32_t j = i + 1, open = 1; j < end; ++j) {
                if (tk[j].Type == '(') ++open;
                else if (tk[j].Type == ')' && --open == 0) {
                    close = j;
                    break;
                }
            }
            ++depth;
            int32_t s = i;
            if (!BindNames(s, close, depth, entryCount, nextSlot, entries, outerDistance))
                return 0;
            --depth;
            if (outerDistance > 0) {
                tk[i].Flags |= TF_CORRELATED;
                --outerDistance;
            }
            tk[i].IntValue = close;
            i = close;
            continue;
        }
        if (t == TK_FROM || t == TK_UPDATE) {
            selectList = false;
            int32_t k = i + 1;
            while (type(k) == '(') ++k;
            if (type(k) != TK_IDENTIFIER) return Fail(128, k);
            for (; k < end && !IsListEnd(tk[k].Type); ++k) {
                if (tk[k].Type != TK_IDENTIFIER || adjacentToOperator(k)) continue;
                TableDescriptor* table;
                if (!findTable(k, table)) return Fail(127, k);
                int32_t bound = k;
                int32_t n = k + 1;
                if (type(n) == TK_AS) {
                    tk[k].Type = TK_CONSUMED;
                    tk[n].Type = TK_CONSUMED;
                    ++n;
                    if (type(n) != TK_IDENTIFIER) return Fail(128, n);
                }
                if (type(n) == TK_IDENTIFIER) {
                    TableDescriptor* other;
                    if (FindTable != nullptr && findTable(n, other)) return Fail(130, n);
                    tk[k].Type = TK_CONSUMED;
                    bound = n;
                }
                if (!record(bound, table)) return 0;
                k = bound;
            }
            i = k - 1;
            continue;
        }
        if (t == TK_INTO) {
            selectList = false;
            int32_t k = i + 1;
            for (;;) {
                if (type(k) != TK_IDENTIFIER) return Fail(128, k);
                TableDescriptor* table;
                if (!findTable(k, table)) return Fail(127, k);
                if (!record(k, table)) return 0;
                if (type(k + 1) != ',') break;
                k += 2;
            }
            i = k;
            continue;
        }
    }

    // Pass 2: qualified columns and the aliases of select-list columns.
    selectList = true;
    for (int32_t i = start + 1; i < end; ++i) {
        int32_t t = tk[i].Type;
        if (t == TK_SELECT) {
            if (tk[i].IntValue > i) i = static_cast<int32_t>(tk[i].IntValue);
            continue;
        }
        if (t == TK_FROM || t == TK_INTO || t == TK_UPDATE) {
            selectList = false;
            continue;
        }
        if ((t != TK_IDENTIFIER && t != TK_ALL_COLUMNS) || (tk[i].Flags & TF_TABLE)) continue;
        int32_t column = i;
        if (t == TK_ALL_COLUMNS && selectList) {
            // An unqualified star stands for the columns of the table listed last.
            if (entryCount > firstEntry) tk[i].Descriptor = entries[entryCount - 1].Table;
            tk[i].Slot = 0;
        }
        if (t == TK_IDENTIFIER && type(i + 1) == '.') {
            int32_t c = i + 2;
            int32_t ct = type(c);
            if (ct != TK_IDENTIFIER && !(selectList && (ct == TK_ALL_COLUMNS || ct == TK_ASTERISK)))
                return Fail(190, c);
            int32_t match = -1;
            for (int32_t e = entryCount - 1; e >= 0; --e) {
                if (selectList && entries[e].Depth != depth) continue;
                if (SameName(entries[e], tk[i])) {
                    match = e;
                    break;
                }
            }
            if (match < 0) return Fail(131, i);
            tk[i].Type = TK_CONSUMED;
            tk[i + 1].Type = TK_CONSUMED;
            TokenRecord& col = tk[c];
            if (col.Type == TK_ASTERISK) col.Type = TK_ALL_COLUMNS;
            col.Descriptor = entries[match].Table;
            if (entries[match].Depth == depth) {
                col.Slot = entryCount - 1 - match;
            } else {
                col.Slot = entries[match].TableSlot;
                if (depth - entries[match].Depth > outerDistance)
                    outerDistance = depth - entries[match].Depth;
            }
            column = c;
            i = c;
        }
        if (selectList) {
            int32_t n = type(column + 1);
            if (n == TK_AS) {
                if (type(column + 2) != TK_IDENTIFIER) return Fail(134, column + 2);
                tk[column + 1].Type = TK_CONSUMED;
                tk[column + 2].Type = TK_CONSUMED;
                i = column + 2;
            } else if (n == TK_IDENTIFIER && type(column + 2) != '.') {
                tk[column + 1].Type = TK_CONSUMED;
                i = column + 1;
            }
        }
    }

    entryCount = firstEntry;
    nextSlot = firstSlot;
    return 1;
}

}  // namespace qarn
