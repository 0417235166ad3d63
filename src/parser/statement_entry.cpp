// The statement entry pieces both languages share: the parser's set-up, the reset of every
// piece of parse state before a statement, its tokenizing, and the subselects, which either
// language's statement registers as it meets them and whose programs follow the statement's own.
#include "parser/clause_parsers.h"
#include "parser/statement_entry.h"

#include <cstring>

#include "parser/query_parser.h"
#include "parser/xquery_shared.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// The first word of a subselect of either language. (The member OpensSubselect answers for the
// statement's own language only, so this one needs a name of its own.)
bool FirstSubselectWord(int32_t t) {
    return t == TK_SELECT || t == TK_UPDATE || t == TK_INSERT || t == TK_DELETE || t == TK_FOR || t == TK_LET;
}

}  // namespace

void QueryParser::InitQueryParser(TableFinder finder, void* finderContext) {
    Context = DetachedContext();
    FindTable = finder;
    FindTableContext = finderContext;
}

void ResetStatement(QueryParser& p, uintptr_t* program, char* text, TokenRecord* tokens) {
    // Every record past the statement's tokens reads as zero. A statement parsed into the
    // parser's own array after another one clears only what that one wrote: a whole array per
    // statement would cost more than the parse. A caller's array, which may be new memory at
    // the address of a freed one, is cleared whole. The lexer zeroes each record it starts, so
    // the records below the synthetic ones are cleared once it has stopped, from there on.
    TokenRecord* const array = tokens ? tokens : p.OwnTokens;
    const bool known = array == p.OwnTokens && p.WrittenArray == p.OwnTokens;
    const int32_t below = known ? p.WrittenTokens : kTokenArraySize;
    const uint32_t synthetic = p.SyntheticCount;
    const int32_t top = !known ? 0
                        : synthetic < static_cast<uint32_t>(kTokenArraySize) ? static_cast<int32_t>(synthetic)
                                                                             : kTokenArraySize;
    p.Program = program;
    p.ProgramLength = 0;
    p.SyntheticCount = 1;
    p.Subselects.SubselectCount = 0;
    p.Paths.PathArenaUsed = 0;
    p.Paths.PathVariableCount = 0;
    p.NestedFlwor = 0;
    p.CurrentToken = 0;
    p.Xquery.TempTableCount = 0;
    p.Xquery.DocumentTableCount = 0;
    p.Xquery.PreloadCount = 0;
    p.Xquery.LoadSourceCount = 0;
    p.StatementTableCount = 0;
    p.Paths.SubTokenEnd = 0;
    p.Xquery.PreloadList[0] = nullptr;
    ResetLexer(p, text, array, kTokenArraySize);
    p.StaleTokens = below;
    std::memset(array + (kTokenArraySize - top), 0, sizeof(TokenRecord) * static_cast<size_t>(top));
    std::memset(p.Xquery.DefiningSlot, 0, sizeof p.Xquery.DefiningSlot);
}

int32_t TokenizeStatement(QueryParser& p, int32_t& count) {
    count = 0;
    while (p.Lex.ReadPosition < p.Lex.InputLength && count < kTokenArraySize) {
        if (!NextToken(p, count)) break;
        ++count;
    }
    if (count < p.StaleTokens)
        std::memset(p.TokenArray + count, 0, sizeof(TokenRecord) * static_cast<size_t>(p.StaleTokens - count));
    p.StaleTokens = 0;
    // The lexer wrote the records up to the one it stopped at; the statement parsers write
    // only those and the synthetic ones they take from the top.
    p.WrittenArray = p.TokenArray;
    p.WrittenTokens = count < kTokenArraySize ? count + 1 : kTokenArraySize;
    if (p.ErrorCode != 0) return p.Fail(p.ErrorCode, count);
    if (!BracketsBalanced(p)) return p.Fail(ERR_UNBALANCED_PARENTHESES, count);
    if (count >= kTokenArraySize) return p.Fail(ERR_QUERY_TOO_COMPLEX, kTokenArraySize);
    return 1;
}

// The programs of the registered subselects, in registration order, after the statement's;
// the statement is then parsed whole.
int32_t ParseSubselects(QueryParser& p, int32_t count) {
    int32_t ok = 1;
    // Nested subselects register themselves while the earlier ones are parsed.
    for (uint32_t i = 0; i < p.Subselects.SubselectCount; ++i) {
        int32_t k = static_cast<int32_t>(p.Subselects.SubselectList[i]);
        TokenRecord& first = p.TokenArray[k];
        first.Slot = static_cast<int32_t>(i) + 1;
        int32_t close = static_cast<int32_t>(first.IntValue);
        if (close <= k || close > count) close = count;
        // SQL has only SELECT subselects; a bracket that holds anything else is none.
        if (!p.XqueryMode && first.Type != TK_SELECT) return p.Fail(ERR_INVALID_SUBSELECT, k);
        switch (first.Type) {
            case TK_FOR: case TK_LET:
                ok = ParseFlwor(p, k, close);
                first.ExtraFlags |= TX_XQUERY_SUBSELECT;
                break;
            case TK_DELETE:
                ok = ParseDelete(p, k, close);
                break;
            case TK_SELECT:
                ok = ParseSelect(p, k, close);
                if (p.XqueryMode) first.ExtraFlags |= TX_SQL_SUBSELECT_IN_XQUERY;
                break;
            case TK_UPDATE:
                // As in SQL, the table list follows the UPDATE token itself; only the name
                // binder starts before it.
                ok = ParseUpdate(p, k, close);
                break;
            case TK_INSERT:
                ok = ParseInsert(p, k, close);
                break;
            default: return p.Fail(ERR_INVALID_SUBSELECT, k);
        }
        if (!ok) return 0;
        first.Type = (first.Flags & TF_CORRELATED) ? TK_CORRELATED_SUBSELECT : TK_SUBSELECT;
        // A subselect that is a FLWOR variable's source hands the variable its kind and number;
        // the variable ranges over the temporary table the subselect fills.
        TokenRecord* variable = first.SubTokens;
        if (variable != nullptr && (variable->Flags & TF_SOURCE_SUBSELECT)) {
            variable->ExtraFlags |= first.ExtraFlags;
            variable->Type = first.Type;
            variable->IntValue = static_cast<int64_t>(i) + 1;
            variable->SqlSource = variable->Descriptor;
        }
    }
    p.ErrorCode = 0;
    p.ErrorPosition = 0;
    return 1;
}

int32_t RegisterSubselect(QueryParser& p, int32_t first) {
    if (p.Subselects.SubselectCount >= static_cast<uint32_t>(kSubselectListSize))
        return p.Fail(ERR_TOO_MANY_SUBSELECTS, first);
    p.Subselects.SubselectList[p.Subselects.SubselectCount++] = static_cast<uint32_t>(first);
    return 1;
}

int32_t SubselectClose(const QueryParser& p, int32_t i) {
    const TokenRecord& t = p.TokenArray[i];
    const bool first = FirstSubselectWord(t.Type) || t.Type == TK_SUBSELECT || t.Type == TK_CORRELATED_SUBSELECT;
    return first && t.IntValue > i ? static_cast<int32_t>(t.IntValue) : -1;
}

}  // namespace qarn
