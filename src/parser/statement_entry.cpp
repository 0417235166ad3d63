// The statement entry pieces both languages share: the parser's set-up, the reset of every
// piece of parse state before a statement, its tokenizing, and the subselects, which either
// language's statement registers as it meets them and whose programs follow the statement's own.
#include <cstring>

#include "parser/query_parser.h"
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

void QueryParser::ResetStatement(uintptr_t* program, char* text, TokenRecord* tokens) {
    // Every record past the statement's tokens reads as zero. A statement parsed into the
    // parser's own array after another one clears only what that one wrote: a whole array per
    // statement would cost more than the parse. A caller's array, which may be new memory at
    // the address of a freed one, is cleared whole.
    TokenRecord* const array = tokens ? tokens : OwnTokens;
    const bool known = array == OwnTokens && WrittenArray == OwnTokens;
    const int32_t below = known ? WrittenTokens : kTokenArraySize;
    const int32_t top = !known ? 0
                        : SyntheticCount < static_cast<uint32_t>(kTokenArraySize) ? static_cast<int32_t>(SyntheticCount)
                                                                                   : kTokenArraySize;
    Program = program;
    ProgramLength = 0;
    SyntheticCount = 1;
    SubselectCount = 0;
    PathArenaUsed = 0;
    PathVariableCount = 0;
    NestedFlwor = 0;
    CurrentToken = 0;
    TempTableCount = 0;
    DocumentTableCount = 0;
    PreloadCount = 0;
    LoadSourceCount = 0;
    StatementTableCount = 0;
    SubTokenEnd = 0;
    PreloadList[0] = nullptr;
    ResetLexer(*this, text, array, kTokenArraySize);
    std::memset(array, 0, sizeof(TokenRecord) * static_cast<size_t>(below));
    std::memset(array + (kTokenArraySize - top), 0, sizeof(TokenRecord) * static_cast<size_t>(top));
    std::memset(DefiningSlot, 0, sizeof DefiningSlot);
}

int32_t QueryParser::TokenizeStatement(int32_t& count) {
    count = 0;
    while (Lex.ReadPosition < Lex.InputLength && count < kTokenArraySize) {
        if (!NextToken(*this, count)) break;
        ++count;
    }
    // The lexer wrote the records up to the one it stopped at; the statement parsers write
    // only those and the synthetic ones they take from the top.
    WrittenArray = TokenArray;
    WrittenTokens = count < kTokenArraySize ? count + 1 : kTokenArraySize;
    if (ErrorCode != 0) return Fail(ErrorCode, count);
    if (!BracketsBalanced(*this)) return Fail(ERR_UNBALANCED_PARENTHESES, count);
    if (count >= kTokenArraySize) return Fail(ERR_QUERY_TOO_COMPLEX, kTokenArraySize);
    return 1;
}

// The programs of the registered subselects, in registration order, after the statement's;
// the statement is then parsed whole.
int32_t QueryParser::ParseSubselects(int32_t count) {
    int32_t ok = 1;
    // Nested subselects register themselves while the earlier ones are parsed.
    for (uint32_t i = 0; i < SubselectCount; ++i) {
        int32_t k = static_cast<int32_t>(SubselectList[i]);
        TokenRecord& first = TokenArray[k];
        first.Slot = static_cast<int32_t>(i) + 1;
        int32_t close = static_cast<int32_t>(first.IntValue);
        if (close <= k || close > count) close = count;
        // SQL has only SELECT subselects; a bracket that holds anything else is none.
        if (!XqueryMode && first.Type != TK_SELECT) return Fail(ERR_INVALID_SUBSELECT, k);
        switch (first.Type) {
            case TK_FOR: case TK_LET:
                ok = ParseFlwor(k, close);
                first.ExtraFlags |= TX_XQUERY_SUBSELECT;
                break;
            case TK_DELETE:
                ok = ParseDelete(k, close);
                break;
            case TK_SELECT:
                ok = ParseSelect(k, close);
                if (XqueryMode) first.ExtraFlags |= TX_SQL_SUBSELECT_IN_XQUERY;
                break;
            case TK_UPDATE:
                // As in SQL, the table list follows the UPDATE token itself; only the name
                // binder starts before it.
                ok = ParseUpdate(k, close);
                break;
            case TK_INSERT:
                ok = ParseInsert(k, close);
                break;
            default: return Fail(ERR_INVALID_SUBSELECT, k);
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
    ErrorCode = 0;
    ErrorPosition = 0;
    return 1;
}

int32_t QueryParser::RegisterSubselect(int32_t first) {
    if (SubselectCount >= static_cast<uint32_t>(kSubselectListSize)) return Fail(ERR_TOO_MANY_SUBSELECTS, first);
    SubselectList[SubselectCount++] = static_cast<uint32_t>(first);
    return 1;
}

int32_t QueryParser::SubselectClose(int32_t i) const {
    const TokenRecord& t = TokenArray[i];
    const bool first = FirstSubselectWord(t.Type) || t.Type == TK_SUBSELECT || t.Type == TK_CORRELATED_SUBSELECT;
    return first && t.IntValue > i ? static_cast<int32_t>(t.IntValue) : -1;
}

}  // namespace qarn
