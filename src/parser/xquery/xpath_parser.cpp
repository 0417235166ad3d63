// XPath paths: a path's sub-token list to the encoded path text that the code builder and the
// node handlers match against PATH columns (step names replaced by the NameIds of the token's
// table, "/" by "."), the names inside predicates turned into relative-path operands, the
// variables inside predicates bound, and the postfix words of one predicate. The encoded texts
// live in the statement's path arena, whose bound is checked on every byte written.
#include "parser/xquery/xpath_parser.h"

#include <cstring>

#include "parser/condition_compiler.h"
#include "parser/keyword_table.h"
#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/xquery_shared.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {
namespace {

constexpr int kMaxPredicates = 64;
constexpr int kMaxPositionValues = 256;

struct FinalFunction {
    const char* Name;
    uint32_t Flag;
    uint32_t ExtraFlag;
};

constexpr FinalFunction kFinalFunctions[] = {
    {"text", TF_PATH_TEXT, 0},         {"bool", TF_PATH_BOOL, 0},
    {"number", TF_PATH_NUMBER, 0},     {"date", TF_PATH_DATE, 0},
    {"time", TF_PATH_TIME, 0},         {"datetime", TF_PATH_DATETIME, 0},
    {"node", TF_PATH_NODE, 0},         {"position", TF_PATH_POSITION, 0},
    {"name", TF_PATH_NAME, 0},         {"real", TF_PATH_REAL, 0},
    {"children", 0, TX_PATH_CHILDREN},
};

// Final functions are named exactly as written.
const FinalFunction* FindFinalFunction(const TokenRecord& name) {
    for (const FinalFunction& f : kFinalFunctions)
        if (std::strlen(f.Name) == name.Length && std::memcmp(f.Name, name.Text, name.Length) == 0)
            return &f;
    return nullptr;
}

bool IsNamed(const TokenRecord& t, const char* name) {
    return t.Length == std::strlen(name) && std::memcmp(t.Text, name, t.Length) == 0;
}

// A word's keyword code, lower-cased whole when it begins with an upper-case letter (as the
// lexer reads statement words); 0 when it is no keyword.
int32_t KeywordOfWord(const TokenRecord& t) {
    if (t.Length == 0 || t.Length > static_cast<uint32_t>(kMaxWordLength)) return 0;
    char word[kMaxWordLength];
    bool fold = t.Text[0] >= 'A' && t.Text[0] <= 'Z';
    for (uint32_t i = 0; i < t.Length; ++i) {
        char c = t.Text[i];
        word[i] = fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return LookupKeyword(word, t.Length);
}

// A relative path knows its context: the main path as far as the "[".
void SetPredicateContext(TokenRecord& r, const TokenRecord& token, const TokenRecord* open) {
    r.Type = TK_IDENTIFIER;
    r.Slot = token.Slot;
    r.Descriptor = token.Descriptor;
    r.Column = 4;
    r.Text = open->PathText;
    r.Length = static_cast<uint32_t>(open->IntValue);
}

}  // namespace

static int32_t ArenaPut(QueryParser& p, const char* text, uint32_t length);
static int32_t ArenaNumber(QueryParser& p, int64_t value);
static int32_t ArenaTerminate(QueryParser& p);
static int32_t EncodeRelativePaths(QueryParser& p, TokenRecord& token, TokenRecord* open, TokenRecord* close);
static int32_t EncodePredicateWord(QueryParser& p, TokenRecord& token, const TokenRecord* open, TokenRecord*& s,
                                   TokenRecord*& rel, uint32_t& relStart);
static int32_t CloseRelativePath(QueryParser& p, TokenRecord*& rel, uint32_t relStart);
static int32_t ParsePositionPredicate(QueryParser& p, TokenRecord* first, TokenRecord* closing);
static bool NegatesOneOperand(const TokenRecord* notRecord);
static bool NegatesPredicateNumber(TokenRecord* notRecord);

int32_t ArenaPut(QueryParser& p, const char* text, uint32_t length) {
    if (p.Paths.PathArena == nullptr || p.Paths.PathArenaUsed + length >= p.Paths.PathArenaSize)
        return p.Fail(ERR_PATH_ARENA_FULL, 0);
    std::memcpy(p.Paths.PathArena + p.Paths.PathArenaUsed, text, length);
    p.Paths.PathArenaUsed += length;
    return 1;
}

int32_t ArenaNumber(QueryParser& p, int64_t value) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) digits[sizeof digits - 1 - n++] = '-';
    return ArenaPut(p, digits + sizeof digits - n, static_cast<uint32_t>(n));
}

int32_t ArenaTerminate(QueryParser& p) {
    if (p.Paths.PathArena == nullptr || p.Paths.PathArenaUsed >= p.Paths.PathArenaSize)
        return p.Fail(ERR_PATH_ARENA_FULL, 0);
    p.Paths.PathArena[p.Paths.PathArenaUsed++] = 0;
    return 1;
}

char* ArenaCopy(QueryParser& p, const char* text, uint32_t length) {
    char* copy = p.Paths.PathArena + p.Paths.PathArenaUsed;
    if (!ArenaPut(p, text, length) || !ArenaTerminate(p)) return nullptr;
    return copy;
}

// Step names are interned as the instance's setting folds them; a parser of no instance (a
// test's, a fuzzer's) keeps them as written.
uint32_t InternStep(QueryParser& p, TableDescriptor* table, const char* name, uint32_t length) {
    char copy[kMaxWordLength + 1];
    if (table == nullptr || length == 0 || length > static_cast<uint32_t>(kMaxWordLength)) {
        p.Fail(ERR_PATH_ARGUMENT_TOO_LONG, 0);
        return 0;
    }
    std::memcpy(copy, name, length);
    copy[length] = 0;
    int error = 0;
    TableStore store = StoreOf(table);
    const uint32_t id = InternNodeName(store, table, copy, p.Context.Settings.XmlNodesIgnoreCase ? 1 : 0, &error);
    if (id == 0 && error == 0) error = table->Shared ? ERR_OUT_OF_SHARED_MEMORY : ERR_OUT_OF_LOCAL_MEMORY;
    if (id == 0) p.Fail(static_cast<uint32_t>(error), 0);
    return id;
}

int32_t ParseXPath(QueryParser& p, TokenRecord& token, TokenRecord* subTokens) {
    const uint32_t start = p.Paths.PathArenaUsed;
    auto position = [&](const TokenRecord* s) { return static_cast<int32_t>(s - p.TokenArray); };
    auto removeLast = [&]() {
        if (p.Paths.PathArenaUsed > start) --p.Paths.PathArenaUsed;
    };
    token.IntValue = 0;
    if (token.ContextName > 0) {
        if (!ArenaNumber(p, token.ContextName)) return 0;
        ++token.IntValue;
    }
    // A variable's path is relative to the variable's node, so its first "/" already follows a
    // step.
    if (token.Type == TK_IDENTIFIER) ++token.IntValue;

    TokenRecord* pairs[kMaxPredicates][2];
    int pairCount = 0;
    const TokenRecord* prev = nullptr;
    for (TokenRecord* s = subTokens; s != nullptr && s->Type != TK_END; prev = s, ++s) {
        switch (s->Type) {
            case TK_XML_TEXT: {
                if (s[1].Type == '(' && s[2].Type == ')') {
                    const FinalFunction* f = FindFinalFunction(*s);
                    if (f == nullptr) return p.Fail(ERR_UNKNOWN_PATH_END_FUNCTION, position(s));
                    removeLast();
                    token.Flags |= f->Flag;
                    token.ExtraFlags |= f->ExtraFlag;
                    s += 2;
                    break;
                }
                uint32_t id = InternStep(p, token.Descriptor, s->Text, s->Length);
                if (id == 0) return p.Fail(p.ErrorCode, position(s));
                if (!ArenaNumber(p, id)) return 0;
                ++token.IntValue;
                token.ContextName = static_cast<int32_t>(id);
                break;
            }
            case TK_SLASH: {
                const bool twice = s[1].Type == TK_SLASH;
                if (twice) token.Flags |= TF_PATH_WILDCARD;
                if (token.IntValue == 0) {
                    if (twice && !ArenaPut(p, "*", 1)) return 0;
                } else if (!ArenaPut(p, ".*", twice ? 2 : 1)) {
                    return 0;
                }
                if (twice) ++s;
                break;
            }
            case TK_ASTERISK:
                ++token.IntValue;
                token.ContextName = prev != nullptr && prev->Type == '@' ? -2 : -1;
                token.Flags |= TF_PATH_WILDCARD;
                if (!ArenaPut(p, "*", 1)) return 0;
                break;
            case '@':
                token.ExtraFlags |= TX_PATH_ATTRIBUTE;
                if (!ArenaPut(p, "@", 1)) return 0;
                break;
            case ':':
                if (!ArenaPut(p, ":", 1)) return 0;
                break;
            case '|':
                token.Flags |= TF_PATH_ALTERNATIVES;
                if (!ArenaPut(p, "|", 1)) return 0;
                break;
            case '.':
                removeLast();
                break;
            case '(': case ')':
                break;
            case '[': {
                int32_t before = prev != nullptr ? prev->Type : 0;
                if (before != TK_XML_TEXT && before != '.' && before != TK_ASTERISK && before != ']' &&
                    before != ')')
                    return p.Fail(ERR_PATH_NEEDS_STEPS, position(s));
                TokenRecord* close = s + 1;
                while (close->Type != TK_END && close->Type != ']') ++close;
                if (close->Type != ']') return p.Fail(ERR_UNBALANCED_PARENTHESES, position(s));
                if (pairCount >= kMaxPredicates) return p.Fail(ERR_QUERY_TOO_COMPLEX, position(s));
                token.Flags |= TF_NODE_LIST;
                // The predicate's context: the path up to the step it follows.
                s->IntValue = p.Paths.PathArenaUsed - start;
                s->Descriptor = token.Descriptor;
                s->ContextName = token.ContextName;
                s->Text = nullptr;
                s->Length = 0;
                s->PathText = p.Paths.PathArena + start;
                s->PathLength = p.Paths.PathArenaUsed - start;
                s->Flags = token.Flags;
                pairs[pairCount][0] = s;
                pairs[pairCount][1] = close;
                ++pairCount;
                s = close;
                break;
            }
            default: return p.Fail(ERR_BAD_PATH_CHARACTER, position(s));
        }
    }
    const uint32_t length = p.Paths.PathArenaUsed - start;
    if (length > 0 && p.Paths.PathArena[p.Paths.PathArenaUsed - 1] == '.' &&
        (length < 2 || p.Paths.PathArena[p.Paths.PathArenaUsed - 2] != '*'))
        return p.Fail(ERR_PATH_ENDS_IN_SLASH, subTokens != nullptr ? position(subTokens) : 0);
    if (!ArenaTerminate(p)) return 0;
    token.PathText = p.Paths.PathArena + start;
    token.PathLength = length;
    for (int k = 0; k < pairCount; ++k)
        if (!EncodeRelativePaths(p, token, pairs[k][0], pairs[k][1])) return 0;
    return 1;
}

int32_t EncodeRelativePaths(QueryParser& p, TokenRecord& token, TokenRecord* open, TokenRecord* close) {
    auto position = [&](const TokenRecord* s) { return static_cast<int32_t>(s - p.TokenArray); };
    TokenRecord* rel = nullptr;
    uint32_t relStart = 0;
    for (TokenRecord* s = open + 1; s < close; ++s) {
        switch (s->Type) {
            case TK_XML_TEXT:
                if (!EncodePredicateWord(p, token, open, s, rel, relStart)) return 0;
                break;
            case '.':
                if (s[1].Type == '.') return p.Fail(ERR_PARENT_STEP_UNSUPPORTED, position(s));
                if (rel != nullptr) return p.Fail(ERR_UNEXPECTED_DOT, position(s));
                SetPredicateContext(*s, token, open);
                s->IntValue = 1;
                s->PathText = p.Paths.PathArena + p.Paths.PathArenaUsed;
                s->PathLength = 0;
                if (!ArenaTerminate(p)) return 0;
                break;
            case TK_SLASH: {
                if (rel == nullptr) return p.Fail(ERR_BAD_PATH_CHARACTER, position(s));
                const bool twice = s[1].Type == TK_SLASH;
                if (!ArenaPut(p, ".*", twice ? 2 : 1)) return 0;
                if (twice) {
                    rel->Flags |= TF_PATH_WILDCARD;
                    s[1].Type = TK_CONSUMED;
                }
                s->Type = TK_CONSUMED;
                if (twice) ++s;
                break;
            }
            case TK_ASTERISK:
                // Without an open path it multiplies.
                if (rel == nullptr) break;
                ++rel->IntValue;
                rel->ContextName = s[-1].Type == '@' ? -2 : -1;
                rel->Flags |= TF_PATH_WILDCARD;
                if (!ArenaPut(p, "*", 1)) return 0;
                s->Type = TK_CONSUMED;
                break;
            case '@':
                // Without an open path the name after it opens one as an attribute.
                if (rel == nullptr) break;
                rel->ExtraFlags |= TX_PATH_ATTRIBUTE;
                if (!ArenaPut(p, "@", 1)) return 0;
                s->Type = TK_CONSUMED;
                break;
            case ':':
                if (rel == nullptr) return p.Fail(ERR_BAD_PATH_CHARACTER, position(s));
                if (s[1].Type == ':') {
                    s[1].Type = TK_CONSUMED;
                    s->Type = TK_CONSUMED;
                    ++s;
                    break;
                }
                if (!ArenaPut(p, ":", 1)) return 0;
                s->Type = TK_CONSUMED;
                break;
            case '|':
                if (rel == nullptr) return p.Fail(ERR_BAD_PATH_CHARACTER, position(s));
                rel->Flags |= TF_PATH_ALTERNATIVES;
                if (!ArenaPut(p, "|", 1)) return 0;
                s->Type = TK_CONSUMED;
                break;
            default:
                if (!CloseRelativePath(p, rel, relStart)) return 0;
                break;
        }
    }
    return CloseRelativePath(p, rel, relStart);
}

// A word of a predicate: a function, a keyword, or a step of a relative path, which it opens
// when none is open; s passes over the "()" of a function.
int32_t EncodePredicateWord(QueryParser& p, TokenRecord& token, const TokenRecord* open, TokenRecord*& s,
                                         TokenRecord*& rel, uint32_t& relStart) {
    auto position = [&](const TokenRecord* r) { return static_cast<int32_t>(r - p.TokenArray); };
    if (s[1].Type == '(' && s[2].Type == ')') {
        if (rel != nullptr) {
            const FinalFunction* f = FindFinalFunction(*s);
            if (f == nullptr) return p.Fail(ERR_UNKNOWN_PATH_END_FUNCTION, position(s));
            if (p.Paths.PathArenaUsed > relStart) --p.Paths.PathArenaUsed;
            rel->Flags |= f->Flag;
            rel->ExtraFlags |= f->ExtraFlag;
            s->Type = TK_CONSUMED;
        } else if (IsNamed(*s, "first")) {
            s->Type = TK_INTEGER_LITERAL;
            s->IntValue = 1;
            s->DoubleValue = 1;
        } else if (IsNamed(*s, "last") || IsNamed(*s, "position")) {
            const bool last = IsNamed(*s, "last");
            SetPredicateContext(*s, token, open);
            s->Flags = last ? TF_LAST_IN_PREDICATE : TF_PATH_POSITION;
            s->PathText = nullptr;
            s->PathLength = 0;
        } else {
            return p.Fail(ERR_UNKNOWN_PATH_FUNCTION, position(s));
        }
        s[1].Type = TK_CONSUMED;
        s[2].Type = TK_CONSUMED;
        s += 2;
        return 1;
    }
    int32_t code = KeywordOfWord(*s);
    // "number" shares its code with integer literals; here it can only be a name.
    if (code == TK_INTEGER_LITERAL) code = 0;
    if (s[1].Type == '(') {
        if (code == 0) return p.Fail(ERR_UNKNOWN_PATH_FUNCTION, position(s));
        if (!CloseRelativePath(p, rel, relStart)) return 0;
        s->Type = code;
        return 1;
    }
    if (code != 0) {
        if (!CloseRelativePath(p, rel, relStart)) return 0;
        if (code == TK_TRUE || code == TK_FALSE) {
            s->Type = TK_BOOLEAN_LITERAL;
            s->IntValue = code == TK_TRUE ? 1 : 0;
            s->DoubleValue = static_cast<double>(s->IntValue);
        } else {
            s->Type = code == TK_IS ? TK_EQ : code;
        }
        return 1;
    }
    TokenRecord* step = s;
    // The step's own name: a record that starts a relative path takes its context's text.
    const char* name = s->Text;
    const uint32_t nameLength = s->Length;
    if (rel == nullptr) {
        const bool attribute = s[-1].Type == '@';
        rel = s;
        relStart = p.Paths.PathArenaUsed;
        SetPredicateContext(*rel, token, open);
        rel->IntValue = 1;
        // The "@" lives on in the path text; retired, it leaves the operand first in
        // its predicate, where a lone existence test reads the operand's negation.
        if (attribute) {
            rel->ExtraFlags |= TX_PATH_ATTRIBUTE;
            s[-1].Type = TK_CONSUMED;
        }
        // An attribute row's PATH is its element's followed by ".@", so the suffix
        // that matches it below the context holds the "." too.
        if (!(attribute ? ArenaPut(p, ".@", 2) : ArenaPut(p, ".", 1))) return 0;
    } else {
        step->Type = TK_CONSUMED;
    }
    uint32_t id = InternStep(p, token.Descriptor, name, nameLength);
    if (id == 0) return p.Fail(p.ErrorCode, position(s));
    if (!ArenaNumber(p, id)) return 0;
    ++rel->IntValue;
    rel->ContextName = static_cast<int32_t>(id);
    return 1;
}

// Ends the relative path that is open, if one is, at the arena's end.
int32_t CloseRelativePath(QueryParser& p, TokenRecord*& rel, uint32_t relStart) {
    if (rel == nullptr) return 1;
    rel->PathText = p.Paths.PathArena + relStart;
    rel->PathLength = p.Paths.PathArenaUsed - relStart;
    rel = nullptr;
    return ArenaTerminate(p);
}

int32_t BindVariableUse(QueryParser& p, TokenRecord& use, int32_t position, int32_t depth,
                                     int32_t entryCount, TableEntry* entries, int32_t& outerDistance) {
    int32_t e = entryCount - 1;
    for (; e >= 0; --e)
        if (entries[e].NameLength == use.Length && std::memcmp(entries[e].Name, use.Text, use.Length) == 0)
            break;
    if (e < 0) return p.Fail(ERR_VARIABLE_NOT_DEFINED, position);
    const TableEntry& entry = entries[e];
    if (entry.Depth < depth) {
        use.Slot = entry.TableSlot;
        if (depth - entry.Depth > outerDistance) outerDistance = depth - entry.Depth;
        if (entry.Depth >= 0 && entry.Depth < kDefiningSlotCount &&
            p.Xquery.DefiningSlot[entry.Depth] == entry.TableSlot)
            return p.Fail(ERR_VARIABLE_USED_IN_DEFINITION, position);
    } else {
        use.Slot = entryCount - 1 - e;
    }
    use.Type = TK_IDENTIFIER;
    use.Descriptor = entry.Table;
    use.Column = 4;
    use.DeclaredType = TK_XML_NODE;
    if (use.SubTokens == nullptr && use.ContextName <= 0) return 1;
    return ParseXPath(p, use, use.SubTokens) &&
           BindPathVariables(p, use.SubTokens, depth, entryCount, entries, outerDistance);
}

int32_t BindPathVariables(QueryParser& p, TokenRecord* subTokens, int32_t depth, int32_t entryCount,
                                       TableEntry* entries, int32_t& outerDistance) {
    for (TokenRecord* s = subTokens; s != nullptr && s->Type != TK_END; ++s) {
        if (s->Type != TK_VARIABLE) continue;
        if (!BindVariableUse(p, *s, static_cast<int32_t>(s - subTokens), depth, entryCount, entries, outerDistance))
            return 0;
    }
    return 1;
}

int32_t ParsePositionPredicate(QueryParser& p, TokenRecord* first, TokenRecord* closing) {
    auto next = [&](TokenRecord* r) {
        for (++r; r < closing && r->Type == TK_CONSUMED; ++r) {
        }
        return r;
    };
    auto push = [&](TokenRecord* r) { return EmitOperand(p, r) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0); };
    auto code = [&](uintptr_t w) { return EmitCode(p, w) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, 0); };
    // The "]" record stands for position() of the predicate's context.
    auto positionOperand = [&]() {
        TokenRecord* copy = closing;
        *copy = *first;
        copy->Type = TK_IDENTIFIER;
        copy->Flags |= TF_PATH_POSITION;
        copy->PathText = nullptr;
        copy->PathLength = 0;
        return push(copy);
    };
    TokenRecord* r = next(first);
    if (r < closing && r->Type == TK_INTEGER_LITERAL) {
        TokenRecord* after = next(r);
        if (after == closing) return positionOperand() && push(r) && code(OP_EQ);
        if (after->Type == ',') {
            if (!positionOperand()) return 0;
            int values = 0;
            for (TokenRecord* v = r;; v = next(after)) {
                if (v >= closing || v->Type != TK_INTEGER_LITERAL)
                    return p.Fail(ERR_BAD_POSITION_EXPRESSION, static_cast<int32_t>(v - p.TokenArray));
                if (++values >= kMaxPositionValues)
                    return p.Fail(ERR_TOO_MANY_POSITIONS, static_cast<int32_t>(v - p.TokenArray));
                if (!push(v)) return 0;
                after = next(v);
                if (after == closing) break;
                if (after->Type != ',')
                    return p.Fail(ERR_MISSING_POSITION_COMMA, static_cast<int32_t>(after - p.TokenArray));
            }
            return code(OP_IN);
        }
        if (after->Type == TK_TO) {
            if (!positionOperand()) return 0;
            TokenRecord* m = next(after);
            if (m >= closing || m->Type != TK_INTEGER_LITERAL)
                return p.Fail(ERR_POSITION_RANGE_NOT_NUMBERS, static_cast<int32_t>(m - p.TokenArray));
            if (r->IntValue < 1 || m->IntValue <= r->IntValue)
                return p.Fail(ERR_BAD_POSITION_RANGE, static_cast<int32_t>(m - p.TokenArray));
            if (next(m) != closing) return p.Fail(ERR_EXPRESSION_SYNTAX, static_cast<int32_t>(next(m) - p.TokenArray));
            return push(r) && push(m) && code(OP_BETWEEN);
        }
    }
    if (r < closing && r->Type == TK_IDENTIFIER && next(r) == closing && r->Flags == TF_LAST_IN_PREDICATE) {
        // A number alone is a position: [last()] is [position() = last()].
        TokenRecord* position = closing;
        *position = *r;
        position->Flags = TF_PATH_POSITION;
        return push(position) && push(r) && code(OP_EQ);
    }
    if (r < closing && r->Type == TK_IDENTIFIER && next(r) == closing) {
        r->Flags |= TF_PATH_NAME;
        if (!push(r)) return 0;
        *closing = TokenRecord{};
        closing->Type = TK_NULL;
        closing->IntValue = (r->Flags & TF_NEGATED_EXISTENCE) ? 0 : 1;   // not(x): no x below the node
        return push(closing) && code(OP_EQ);
    }
    int32_t at = static_cast<int32_t>(r - p.TokenArray);
    if (!CompileCondition(p, at)) return 0;
    // The condition must take the whole predicate: a piece left over would be a filter lost.
    while (at < static_cast<int32_t>(closing - p.TokenArray) && p.TokenArray[at].Type == TK_CONSUMED) ++at;
    if (at != static_cast<int32_t>(closing - p.TokenArray)) return p.Fail(ERR_EXPRESSION_SYNTAX, at);
    return 1;
}

// The negation travels as a mark on the one operand inside the brackets, which only an
// existence test reads. Retired records and further not()s may stand inside.
bool NegatesOneOperand(const TokenRecord* notRecord) {
    if (notRecord[1].Type != '(') return false;
    int operands = 0;
    int depth = 0;
    for (const TokenRecord* c = notRecord + 1; c->Type != TK_END; ++c) {
        if (c->Type == '(') {
            ++depth;
        } else if (c->Type == ')') {
            if (--depth == 0) return operands == 1;
        } else if (c->Type == TK_IDENTIFIER) {
            ++operands;
        } else if (c->Type != TK_CONSUMED && c->Type != TK_NOT && c->Type != '@') {
            return false;
        }
    }
    return false;
}

// not() of a number asks whether it is 0, and position() and last() never are: not(last())
// holds for no node, not(not(last())) for every one. The first not() and its "(" become "0 ="
// (an odd count of not()s) or "0 <>" before the number, the other not()s and brackets are
// retired. Any other operand, and a number with more inside the brackets, is left alone.
bool NegatesPredicateNumber(TokenRecord* notRecord) {
    int negations = 0;
    TokenRecord* r = notRecord;
    for (;; ++r) {
        if (r->Type == TK_CONSUMED) continue;
        if (r->Type != TK_NOT || r[1].Type != '(') break;
        ++negations;
        ++r;
    }
    const bool number = r->Type == TK_IDENTIFIER && r->PathLength == 0 &&
                        (r->Flags == TF_LAST_IN_PREDICATE || r->Flags == TF_PATH_POSITION);
    if (negations == 0 || !number) return false;
    TokenRecord* end = r + 1;
    for (int closing = negations; closing > 0; ++end) {
        if (end->Type == ')') --closing;
        else if (end->Type != TK_CONSUMED) return false;
    }
    for (TokenRecord* c = notRecord + 2; c < end; ++c)
        if (c != r) c->Type = TK_CONSUMED;
    *notRecord = TokenRecord{};
    notRecord->Type = TK_INTEGER_LITERAL;
    notRecord[1].Type = negations % 2 == 1 ? TK_EQ : TK_NE;
    return true;
}

int32_t EmitPathSection(QueryParser& p, TokenRecord& owner, uintptr_t open, uintptr_t close,
                                     uintptr_t select, bool takeSlot, int32_t slot, bool notePairs) {
    if (!EmitCode(p, open) || !EmitOperand(p, &owner)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    TokenRecord* pairs[kMaxPredicates][2];
    int pairCount = 0;
    TokenRecord* pendingOpen = nullptr;
    uint32_t pending = 0;
    // The brackets directly after a folded word go with it.
    auto retireCallParens = [](TokenRecord* s) {
        if (s[1].Type != '(') return;
        TokenRecord* c = s + 1;
        for (int depth = 0; c->Type != TK_END; ++c) {
            if (c->Type == '(') ++depth;
            else if (c->Type == ')' && --depth == 0) break;
        }
        s[1].Type = TK_CONSUMED;
        if (c->Type == ')') c->Type = TK_CONSUMED;
    };
    for (TokenRecord* s = owner.SubTokens; s != nullptr && s->Type != TK_END; ++s) {
        const int32_t type = s->Type;
        const bool variable = type == TK_IDENTIFIER && s->DeclaredType == TK_XML_NODE;
        // While a node filter runs, the filtered path's slot holds the node under test: a
        // variable named inside reads its own node of the tuple, and the path's test waits for
        // the tuples, whose nodes give that variable its node.
        if (variable && select == OP_SELECT_RELATIVE_NODES) {
            s->ExtraFlags |= TX_TUPLE_NODE;
            owner.ExtraFlags |= TX_FILTER_READS_VARIABLE;
        }
        // A variable keeps its own slot, the slot 0 of the last variable bound included.
        if (takeSlot && s->Slot == 0 && !variable) s->Slot = slot;
        if (type == TK_NOT && NegatesPredicateNumber(s)) continue;
        // not() around one path is that path's existence test negated; around anything else
        // it stays for the condition compiler, which negates the whole bracketed condition.
        if (type == TK_NOT && NegatesOneOperand(s)) {
            s->Type = TK_CONSUMED;
            pending ^= TF_NEGATED_EXISTENCE;   // not(not(x)) is x
            retireCallParens(s);
            continue;
        }
        if (uint32_t flag = AggregateFlagOf(type)) {
            if ((pending & TF_AGGREGATES) != 0 && (flag & TF_AGGREGATES) != 0)
                return p.Fail(ERR_MULTIPLE_AGGREGATES, static_cast<int32_t>(s - p.TokenArray));
            pending |= flag;
            s->Type = TK_CONSUMED;
            retireCallParens(s);
            continue;
        }
        if (type == TK_IDENTIFIER && pending != 0) {
            uint32_t both = (pending | s->Flags) & TF_AGGREGATES;
            if ((both & (both - 1)) != 0)
                return p.Fail(ERR_MULTIPLE_AGGREGATES, static_cast<int32_t>(s - p.TokenArray));
            s->Flags |= pending;
            pending = 0;
            continue;
        }
        if (!notePairs) continue;
        if (type == '[') {
            pendingOpen = s;
        } else if (type == ']' && pendingOpen != nullptr) {
            if (pairCount >= kMaxPredicates)
                return p.Fail(ERR_QUERY_TOO_COMPLEX, static_cast<int32_t>(s - p.TokenArray));
            pairs[pairCount][0] = pendingOpen;
            pairs[pairCount][1] = s;
            ++pairCount;
            pendingOpen = nullptr;
        }
    }
    for (int k = 0; k < pairCount; ++k) {
        if (!EmitOperand(p, pairs[k][0]) || !EmitCode(p, select)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        if (k > 0 && !EmitCode(p, OP_AND)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
        if (!ParsePositionPredicate(p, pairs[k][0], pairs[k][1])) return 0;
        if (!EmitCode(p, OP_AND)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    }
    if (!EmitCode(p, close)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    return 1;
}

}  // namespace qarn
