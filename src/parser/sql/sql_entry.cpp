// The SQL entry: one statement's text to its postfix program. It resets every piece of parse
// state, tokenizes, binds the names, dispatches on the first keyword, and writes the programs of
// the registered subselects after the statement's own.
#include "parser/clause_parsers.h"
#include "parser/query_parser.h"
#include "parser/sql/sql_statements.h"
#include "parser/statement_entry.h"
#include "parser/table_statement_shared.h"
#include "util/error_messages.h"

namespace qarn {

int32_t QueryParser::ParseSql(uintptr_t* program, char* text, TokenRecord* tokens, const StatementContext& context) {
    Context = context;
    ResetStatement(*this, program, text, tokens);
    Paths.PathArena = nullptr;
    Paths.PathArenaSize = 0;
    int32_t count = 0;
    if (!TokenizeStatement(*this, count)) return 0;

    // A trailing FOR UPDATE keeps its UPDATE outside the statement's tokens, so the binder does
    // not take it for an UPDATE table list; the SELECT parser still reads it.
    if (count >= 2 && TokenArray[count - 2].Type == TK_FOR &&
        TokenArray[count - 1].Type == TK_UPDATE)
        --count;
    TokenCount = count;

    TableEntry entries[kMaxBinderEntries];
    int32_t depth = 0, entryCount = 0, nextSlot = -1, outerDistance = 0;
    auto bind = [&](int32_t start) {
        return BindNames(*this, start, count, depth, entryCount, nextSlot, entries, outerDistance);
    };

    int32_t ok = 0;
    const int32_t second = TokenArray[1].Type;
    switch (TokenArray[0].Type) {
        case TK_SELECT:
            ok = bind(0) && ParseSelect(*this, 0, count);
            break;
        case TK_GRAB:
            ok = bind(0) && ParseGrab(*this, 0, count);
            break;
        case TK_RENAME:
            if (second != TK_TABLE) return Fail(ERR_UNKNOWN_WORD_AFTER_RENAME, 1);
            ok = ParseRenameTable(*this);
            break;
        case TK_CREATE:
            if (second == TK_INDEX || second == TK_PRIMARY || second == TK_UNIQUE)
                ok = ParseCreateIndex(*this);
            else if (second == TK_TABLE)
                ok = ParseCreateTable(*this);
            else return Fail(ERR_UNKNOWN_WORD_AFTER_CREATE, 1);
            break;
        case TK_DROP:
            if (second != TK_TABLE) return Fail(ERR_UNKNOWN_WORD_AFTER_DROP, 1);
            ok = ParseDropTable(*this);
            break;
        case TK_SAVE:
            ok = ParseSave(*this);
            break;
        case TK_LOAD:
            ok = ParseLoad(*this);
            break;
        case TK_DELETE:
            ok = bind(0) && ParseDelete(*this, 0, count);
            break;
        case TK_UPDATE:
            // From before the first token, so that UPDATE itself opens the table list.
            ok = bind(-1) && ParseUpdate(*this, 0, count);
            break;
        case TK_INSERT:
            ok = bind(0) && ParseInsert(*this, 0, count);
            break;
        default: return Fail(ERR_UNKNOWN_KEYWORD, 0);
    }
    return ok && ParseSubselects(*this, count);
}

}  // namespace qarn
