// The lexer of both languages: statement text to TokenRecords, in place on the caller's private
// copy of the text (strings are unescaped and zero-terminated inside it, and every word token
// points into it). A second family of entry points tokenizes the path texts after XQuery
// variables and documents. Every record is written only after its index is checked against the
// array's capacity, so no text can write past the array, in any mode.
#include "parser/lexer.h"

#include <charconv>
#include <cstring>

#include "parser/keyword_table.h"
#include "parser/query_parser.h"
#include "util/error_list.h"
#include "util/number_text.h"

namespace qarn {
namespace {

// The classes of a byte, one table lookup each: the lexer asks them of every byte it reads.
enum : uint8_t { kBlank = 1, kUpper = 2, kLower = 4, kDigit = 8, kWordMark = 16 };
constexpr uint8_t kLetter = kUpper | kLower;
constexpr uint8_t kWord = kLetter | kDigit | kWordMark;

struct ByteClasses {
    uint8_t Of[256] = {};
};
constexpr ByteClasses MakeByteClasses() {
    ByteClasses classes;
    for (int c = 1; c < 256; ++c) {
        // Bytes read as signed values: 1..32 and 128..255 are blanks, 0 ends the text.
        if (c <= 32 || c >= 128) classes.Of[c] = kBlank;
        else if (c >= 'A' && c <= 'Z') classes.Of[c] = kUpper;
        else if (c >= 'a' && c <= 'z') classes.Of[c] = kLower;
        else if (c >= '0' && c <= '9') classes.Of[c] = kDigit;
        else if (c == '_' || c == '-') classes.Of[c] = kWordMark;
    }
    return classes;
}
constexpr ByteClasses kByteClasses = MakeByteClasses();

// Each byte as it stands, and with capitals folded to lower case: a word's bytes are looked up
// in one or the other, so that folding takes no branch per byte.
struct ByteMap {
    uint8_t Of[256] = {};
};
constexpr ByteMap MakeByteMap(bool foldCapitals) {
    ByteMap map;
    for (int c = 0; c < 256; ++c)
        map.Of[c] = static_cast<uint8_t>(foldCapitals && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return map;
}
constexpr ByteMap kSameBytes = MakeByteMap(false);
constexpr ByteMap kFoldedBytes = MakeByteMap(true);

// c is a byte (0 to 255) or 0 for the end of the text.
inline bool IsA(int c, uint8_t classes) { return (kByteClasses.Of[static_cast<uint8_t>(c)] & classes) != 0; }
inline bool IsBlank(int c) { return IsA(c, kBlank); }
// Inside raw XML text only the ASCII blanks are blanks, so non-ASCII text keeps its bytes.
inline bool IsAsciiBlank(int c) { return c != 0 && c <= 32; }
inline bool IsUpper(int c) { return IsA(c, kUpper); }
inline bool IsLetter(int c) { return IsA(c, kLetter); }
inline bool IsDigit(int c) { return IsA(c, kDigit); }
inline bool IsWordChar(int c) { return IsA(c, kWord); }
inline int ToLower(int c) { return IsUpper(c) ? c + ('a' - 'A') : c; }

// In SQL these XQuery words are names.
bool IsXqueryOnlyWord(int32_t code) {
    switch (code) {
        case TK_AFTER: case TK_ATTRIBUTE: case TK_BEFORE: case TK_CHILDREN: case TK_CONTAINS:
        case TK_DOCUMENT: case TK_FIRST: case TK_LAST: case TK_NAME: case TK_NODE:
        case TK_POSITION: case TK_REPLACE: case TK_RETURN: case TK_ROOT: case TK_WITH:
        // "number" shares its code with integer literals: in SQL it would read as a literal 0.
        case TK_INTEGER_LITERAL:
            return true;
        default:
            return false;
    }
}

enum { kOpLt, kOpLe, kOpEq, kOpNe, kOpGe, kOpGt };

// Decimal digits to a signed 64-bit value; 0 when it does not fit.
bool ParseInteger(const char* p, uint32_t n, bool negative, int64_t& value) {
    // 18 digits stay below 2^63 whatever they are, so they need no check on the way.
    if (n <= 18) {
        int64_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
        value = negative ? -v : v;
        return true;
    }
    int64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int d = p[i] - '0';
        if (negative) {
            if (v < (INT64_MIN + d) / 10) return false;
            v = v * 10 - d;
        } else {
            if (v > (INT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    value = v;
    return true;
}

// The value of digits with one dot, when at most 15 digits make it: the digits and the power
// of ten they are divided by are both exact doubles then, so the one rounding of the division
// gives the nearest double to the decimal, as the full conversion does.
bool ShortDecimal(const char* p, uint32_t n, double* value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (n > 16) return false;
    int64_t digits = 0;
    uint32_t dot = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] == '.') dot = i;
        else digits = digits * 10 + (p[i] - '0');
    }
    if (dot == n) return false;
    *value = static_cast<double>(digits) / kPowersOfTen[n - 1 - dot];
    return true;
}

}  // namespace

static int GetChar(QueryParser& p);
static int PeekChar(const QueryParser& p, uint32_t ahead = 0);
static int PeekNonBlank(QueryParser& p);
static int32_t PushBracket(QueryParser& p, uint32_t c);
static uint32_t PopBracket(QueryParser& p);
static uint32_t TopBracket(const QueryParser& p);
static inline TokenRecord* StartToken(QueryParser& p, int32_t index, int& first);
static int32_t LexOperatorOrCharacter(QueryParser& p, TokenRecord& t, int32_t index);
static int32_t LexWord(QueryParser& p, TokenRecord& t, int32_t index);
static int32_t LexBracketedName(QueryParser& p, TokenRecord& t);
static int32_t LexNumber(QueryParser& p, TokenRecord& t, bool sign, uint32_t maxError);
static uint32_t NumberValue(TokenRecord& t, char* text, uint32_t length, bool sign, bool dot, uint32_t lengthError);
static int32_t LexString(QueryParser& p, TokenRecord& t);
static int32_t LexOperator(QueryParser& p, TokenRecord& t, bool& made);
static int32_t LexVariable(QueryParser& p, TokenRecord& t);
static int32_t LexDocument(QueryParser& p, TokenRecord& t);
static int32_t LexRawXmlText(QueryParser& p, int32_t& index);
static int32_t LexCharacter(QueryParser& p, TokenRecord& t, int c);
static int32_t LexPath(QueryParser& p, TokenRecord& t, uint32_t failCode);

void ResetLexer(QueryParser& p, char* text, TokenRecord* array, int32_t capacity) {
    p.Lex.InputText = text;
    p.Lex.InputLength = static_cast<uint32_t>(std::strlen(text));
    p.Lex.ReadPosition = 0;
    p.Lex.OperandExpected = 0;
    p.Lex.LexMode = 1;
    p.XqueryMode = 0;
    p.Lex.BracketDepth = 0;
    p.ErrorCode = 0;
    p.ErrorPosition = 0;
    p.TokenArray = array;
    p.TokenCapacity = capacity;
    p.TokenCount = 0;
    p.WrittenArray = nullptr;
}

int PeekChar(const QueryParser& p, uint32_t ahead) {
    uint32_t pos = p.Lex.ReadPosition + ahead;
    return pos < p.Lex.InputLength ? static_cast<unsigned char>(p.Lex.InputText[pos]) : 0;
}

int GetChar(QueryParser& p) {
    int c = PeekChar(p);
    if (c != 0) ++p.Lex.ReadPosition;
    return c;
}

int PeekNonBlank(QueryParser& p) {
    const char* const text = p.Lex.InputText;
    const uint32_t length = p.Lex.InputLength;
    uint32_t at = p.Lex.ReadPosition;
    while (at < length && IsBlank(static_cast<unsigned char>(text[at]))) ++at;
    p.Lex.ReadPosition = at;
    return at < length ? static_cast<unsigned char>(text[at]) : 0;
}

int32_t PushBracket(QueryParser& p, uint32_t c) {
    if (p.Lex.BracketDepth >= kBracketStackSize) return 0;
    p.Lex.BracketStack[p.Lex.BracketDepth++] = c;
    return 1;
}

uint32_t PopBracket(QueryParser& p) { return p.Lex.BracketDepth ? p.Lex.BracketStack[--p.Lex.BracketDepth] : 0; }

bool BracketsBalanced(const QueryParser& p) { return p.Lex.BracketDepth == 0; }

uint32_t TopBracket(const QueryParser& p) {
    return p.Lex.BracketDepth ? p.Lex.BracketStack[p.Lex.BracketDepth - 1] : 0;
}

int32_t NextToken(QueryParser& p, int32_t& index) {
    if (p.Lex.LexMode == 2) {
        while (IsAsciiBlank(PeekChar(p))) ++p.Lex.ReadPosition;
        if (PeekChar(p) != 0 && !LexRawXmlText(p, index)) return 0;
    }
    int c = 0;
    TokenRecord* record = StartToken(p, index, c);
    if (record == nullptr) return 0;
    TokenRecord& t = *record;

    // Words first, the most frequent tokens; no other class below begins with a letter.
    if (IsLetter(c)) {
        p.Lex.OperandExpected = 0;
        return LexWord(p, t, index) ? 1 : p.Fail(p.ErrorCode, index);
    }
    if (c == '$') {
        p.Lex.OperandExpected = 0;
        return LexVariable(p, t) ? 1 : p.Fail(p.ErrorCode, index);
    }
    if (c == '[' && !p.XqueryMode) {
        p.Lex.OperandExpected = 0;
        ++p.Lex.ReadPosition;
        return LexBracketedName(p, t) ? 1 : p.Fail(p.ErrorCode, index);
    }
    if ((c == '+' || c == '-') && p.Lex.OperandExpected) {
        return LexNumber(p, t, true, ERR_NUMBER_SIGN) ? 1 : p.Fail(p.ErrorCode, index);
    }
    if (IsDigit(c) || (c == '.' && IsDigit(PeekChar(p, 1)))) {
        return LexNumber(p, t, false, ERR_NUMBER_TOO_LONG) ? 1 : p.Fail(p.ErrorCode, index);
    }
    if (c == '\'') {
        return LexString(p, t) ? 1 : p.Fail(p.ErrorCode, index);
    }
    switch (c) {
        case '=': case '<': case '>': case '*': case '!': case '+': case '-': case '/': case '%': case ':':
            return LexOperatorOrCharacter(p, t, index);
        default:
            // A character that starts no operator is a token of its own, read as
            // LexOperatorOrCharacter reads it when no operator is made.
            p.Lex.OperandExpected = 1;
            ++p.Lex.ReadPosition;
            return LexCharacter(p, t, c) ? 1 : p.Fail(p.ErrorCode, index);
    }
}

// The record of the token at the next non-blank character, zeroed, with that character in
// first; null at the end of the text or when the array is full.
inline TokenRecord* StartToken(QueryParser& p, int32_t index, int& first) {
    first = PeekNonBlank(p);
    if (first == 0) {
        if (!BracketsBalanced(p)) p.Fail(ERR_UNBALANCED_PARENTHESES, index);
        return nullptr;
    }
    if (index < 0 || index >= p.TokenCapacity) {
        p.Fail(ERR_QUERY_TOO_COMPLEX, index);
        return nullptr;
    }
    TokenRecord* t = &p.TokenArray[index];
    std::memset(t, 0, sizeof *t);
    return t;
}

int32_t LexOperatorOrCharacter(QueryParser& p, TokenRecord& t, int32_t index) {
    bool made = false;
    if (!LexOperator(p, t, made)) return p.Fail(p.ErrorCode, index);
    if (made) return 1;
    return LexCharacter(p, t, GetChar(p)) ? 1 : p.Fail(p.ErrorCode, index);
}

int32_t LexCharacter(QueryParser& p, TokenRecord& t, int c) {
    t.Type = c;
    switch (c) {
        case ',':
            p.Lex.OperandExpected = 1;
            break;
        case '(': case '[': case '{':
            p.Lex.OperandExpected = 1;
            if (c == '{') p.Lex.LexMode = 1;
            if (!PushBracket(p, static_cast<uint32_t>(c))) return p.Fail(ERR_QUERY_TOO_COMPLEX, 0);
            break;
        case ')': case ']': case '}': {
            p.Lex.OperandExpected = 0;
            if (c == '}') p.Lex.LexMode = 2;
            uint32_t opener = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (TopBracket(p) != opener) return p.Fail(ERR_UNBALANCED_PARENTHESES, 0);
            PopBracket(p);
            break;
        }
        case '?':
            p.Lex.OperandExpected = 0;   // an operand: a sign after it is an operator
            break;
        default:
            break;
    }
    return 1;
}

int32_t LexWord(QueryParser& p, TokenRecord& t, int32_t index) {
    const uint32_t start = p.Lex.ReadPosition;
    // The position in a local: the stores into word could otherwise alias the lexer's fields
    // and have them read again for every byte.
    const char* const text = p.Lex.InputText;
    const uint32_t length = p.Lex.InputLength;
    // Only a word as short as the longest keyword is looked up, folded to lower case when it
    // begins with a capital and padded with zeros: its first bytes are folded as they are
    // read, and a longer word's rest is only passed over.
    char word[kPaddedWordBytes] = {};
    const uint8_t* const map = IsUpper(static_cast<unsigned char>(text[start])) ? kFoldedBytes.Of : kSameBytes.Of;
    uint32_t at = start;
    for (; at < length && at - start < kMaxKeywordLength; ++at) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (!IsWordChar(byte)) break;
        const uint8_t lowered = map[byte];
        word[at - start] = static_cast<char>(lowered);
    }
    while (at < length && IsWordChar(static_cast<unsigned char>(text[at]))) ++at;
    const uint32_t n = at - start;
    if (n > kMaxWordLength) {
        p.Lex.ReadPosition = start + kMaxWordLength;
        return p.Fail(ERR_WORD_TOO_LONG, 0);
    }
    p.Lex.ReadPosition = at;
    int32_t code = n <= kMaxKeywordLength ? LookupPaddedKeyword(word) : 0;
    if (code != 0 && !p.XqueryMode && IsXqueryOnlyWord(code)) code = 0;
    if (code == 0) {
        t.Type = TK_IDENTIFIER;
        t.Text = p.Lex.InputText + start;
        t.Length = n;
        if (p.XqueryMode) {
            const TokenRecord* a = p.TokenArray;
            bool afterIn = index >= 2 && a[index - 2].Type == TK_VARIABLE &&
                           a[index - 1].Type == TK_ASSIGN;
            bool afterInParen = index >= 4 && a[index - 4].Type == TK_VARIABLE &&
                                a[index - 3].Type == TK_ASSIGN && a[index - 1].Type == '(';
            if (afterIn || afterInParen) {
                TableDescriptor* d =
                    p.FindTable ? p.FindTable(p.FindTableContext, t.Text, t.Length) : nullptr;
                if (d == nullptr) return p.Fail(ERR_NO_SUCH_TABLE, index);
                t.Type = TK_TABLE;
                t.Descriptor = d;
                if (PeekChar(p) == '/') return LexPath(p, t, ERR_NESTED_PATH_PREDICATE);
            }
        }
        return 1;
    }
    t.Type = code;
    p.Lex.OperandExpected = 1;
    switch (code) {
        case TK_TRUE: case TK_FALSE:
            t.Type = TK_BOOLEAN_LITERAL;
            t.IntValue = code == TK_TRUE ? 1 : 0;
            p.Lex.OperandExpected = 0;
            break;
        case TK_NULL:
            p.Lex.OperandExpected = 0;
            break;
        case TK_IS:
            t.Type = TK_EQ;
            break;
        case TK_RETURN:
            p.Lex.LexMode = 2;
            break;
        case TK_DOCUMENT:
            return LexDocument(p, t);
        default:
            break;
    }
    return 1;
}

int32_t LexBracketedName(QueryParser& p, TokenRecord& t) {
    uint32_t start = p.Lex.ReadPosition;
    uint32_t n = 0;
    for (int c = PeekChar(p); IsWordChar(c) || c == '.'; c = PeekChar(p)) {
        if (n == kMaxWordLength) return p.Fail(ERR_WORD_TOO_LONG, 0);
        ++n;
        ++p.Lex.ReadPosition;
    }
    GetChar(p);   // the closing character, normally "]"; never the end of the text
    t.Type = TK_IDENTIFIER;
    t.Text = p.Lex.InputText + start;
    t.Length = n;
    return 1;
}

int32_t LexNumber(QueryParser& p, TokenRecord& t, bool sign, uint32_t lengthError) {
    uint32_t start = p.Lex.ReadPosition;
    if (sign) {
        int c1 = PeekChar(p, 1);
        bool number = IsDigit(c1) || c1 == '+' || c1 == '-' ||
                      (c1 == '.' && IsDigit(PeekChar(p, 2)));
        if (!number) {
            t.Type = GetChar(p) == '+' ? TK_PLUS : TK_MINUS;
            p.Lex.OperandExpected = 1;
            return 1;
        }
        ++p.Lex.ReadPosition;
    }
    // The position in a local, as in LexWord; it goes back to the lexer at every end.
    const char* const text = p.Lex.InputText;
    const uint32_t length = p.Lex.InputLength;
    uint32_t at = p.Lex.ReadPosition;
    bool dot = false;
    // The plain digits first, then whatever may follow them.
    const uint32_t digitsLimit = static_cast<uint32_t>(kMaxNumberLength);
    const uint32_t digitsEnd = length - start > digitsLimit ? start + digitsLimit : length;
    while (at < digitsEnd && IsDigit(static_cast<unsigned char>(text[at]))) ++at;
    for (;; ++at) {
        const int c = at < length ? static_cast<unsigned char>(text[at]) : 0;
        const bool digit = IsDigit(c);
        if (!digit && (c != '.' || dot)) {
            if (sign && (c == '+' || c == '-')) {
                p.Lex.ReadPosition = at;
                return p.Fail(ERR_NUMBER_SIGN, 0);
            }
            break;
        }
        if (at - start == kMaxNumberLength) {
            p.Lex.ReadPosition = at;
            return p.Fail(lengthError, 0);
        }
        if (!digit) dot = true;
    }
    p.Lex.ReadPosition = at;
    p.Lex.OperandExpected = 0;
    const uint32_t error = NumberValue(t, p.Lex.InputText + start, at - start, sign, dot, lengthError);
    return error == 0 ? 1 : p.Fail(error, 0);
}

// A number token's record from its text (a sign, when signed, then digits with at most one
// dot): 0, or the error number.
uint32_t NumberValue(TokenRecord& t, char* text, uint32_t length, bool sign, bool dot, uint32_t lengthError) {
    t.Text = text;
    t.Length = length;
    const char* digits = text;
    uint32_t n = length;
    bool negative = false;
    if (sign) {
        negative = digits[0] == '-';
        ++digits;
        --n;
    }
    if (!dot) {
        t.Type = TK_INTEGER_LITERAL;
        if (!ParseInteger(digits, n, negative, t.IntValue)) return ERR_NUMBER_TOO_LONG;
        t.DoubleValue = static_cast<double>(t.IntValue);
        return 0;
    }
    t.Type = TK_FLOAT_LITERAL;
    double d = 0;
    if (!ShortDecimal(digits, n, &d)) {
        auto r = std::from_chars(digits, digits + n, d, std::chars_format::fixed);
        if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return lengthError;
    }
    t.DoubleValue = negative ? -d : d;
    t.IntValue = TruncateToInt64(t.DoubleValue);
    return 0;
}

int32_t LexString(QueryParser& p, TokenRecord& t) {
    // The positions in locals, as in LexWord; the bytes are written back at out, never past
    // the byte being read.
    char* const text = p.Lex.InputText;
    const uint32_t length = p.Lex.InputLength;
    auto byteAt = [&](uint32_t at) { return at < length ? static_cast<unsigned char>(text[at]) : 0; };
    uint32_t at = p.Lex.ReadPosition + 1;   // past the opening quote
    const uint32_t start = at;
    // Up to the first quote no byte moves: the bytes are only passed over.
    const uint32_t plainLimit = static_cast<uint32_t>(kMaxStringLength);
    const uint32_t plainEnd = length - start > plainLimit ? start + plainLimit : length;
    while (at < plainEnd && text[at] != '\'' && text[at] != 0) ++at;
    uint32_t out = at;
    uint32_t between = at - start;
    for (;;) {
        const int c = byteAt(at);
        if (c == 0) break;   // an unclosed string runs to the end of the text
        if (c == '\'') {
            if (byteAt(at + 1) != '\'') {
                ++at;
                break;
            }
            between += 2;
            if (between > kMaxStringLength) {
                p.Lex.ReadPosition = at;
                return p.Fail(ERR_STRING_LITERAL_TOO_LONG, 0);
            }
            text[out++] = '\'';
            at += 2;
            continue;
        }
        if (++between > kMaxStringLength) {
            p.Lex.ReadPosition = at;
            return p.Fail(ERR_STRING_LITERAL_TOO_LONG, 0);
        }
        text[out++] = static_cast<char>(c);
        ++at;
    }
    p.Lex.ReadPosition = at;
    text[out] = 0;   // over the closing quote, or the text's own terminator
    t.Type = TK_STRING_LITERAL;
    t.Text = p.Lex.InputText + start;
    t.Length = out - start;
    p.Lex.OperandExpected = 0;
    return 1;
}

int32_t LexOperator(QueryParser& p, TokenRecord& t, bool& made) {
    p.Lex.OperandExpected = 1;
    int c = PeekNonBlank(p);
    uint32_t start = p.Lex.ReadPosition;
    made = true;
    // The first character past blanks, found without consuming them: blanks may stand inside
    // an operator, but those after its last character belong to no token.
    auto peekPastBlanks = [&p](uint32_t& at) {
        at = p.Lex.ReadPosition;
        while (at < p.Lex.InputLength && IsBlank(static_cast<unsigned char>(p.Lex.InputText[at]))) ++at;
        return at < p.Lex.InputLength ? static_cast<unsigned char>(p.Lex.InputText[at]) : 0;
    };
    // A comparison written with "<", "<=", "=", "<>", ">=" or ">" at the read position.
    auto comparison = [&](int first, bool allowIdentical, int& op) {
        ++p.Lex.ReadPosition;
        uint32_t at;
        int n = peekPastBlanks(at);
        if (first == '=') {
            if (allowIdentical && n == '=') {
                p.Lex.ReadPosition = at + 1;
                op = -1;
                return;
            }
            op = kOpEq;
        } else if (first == '<') {
            if (n == '=') { p.Lex.ReadPosition = at + 1; op = kOpLe; }
            else if (n == '>') { p.Lex.ReadPosition = at + 1; op = kOpNe; }
            else op = kOpLt;
        } else {
            if (n == '=') { p.Lex.ReadPosition = at + 1; op = kOpGe; }
            else op = kOpGt;
        }
    };
    // A "*" after the operator (past blanks) belongs to it and picks the starred form.
    auto withTrailingStar = [&](int op, int starred, int plain) {
        uint32_t at;
        if (peekPastBlanks(at) != '*') return kComparisonForms[plain][op];
        p.Lex.ReadPosition = at + 1;
        return kComparisonForms[starred][op];
    };
    int op = 0;
    switch (c) {
        case '=': case '<': case '>':
            comparison(c, true, op);
            if (op < 0) {
                t.Type = TK_IDENTICAL;
                break;
            }
            t.Type = withTrailingStar(op, kFormRight, kFormPlain);
            break;
        case '*': {
            ++p.Lex.ReadPosition;
            uint32_t at;
            c = peekPastBlanks(at);
            if (c != '=' && c != '<' && c != '>') {
                t.Type = TK_ASTERISK;
                break;
            }
            p.Lex.ReadPosition = at;
            comparison(c, false, op);
            t.Type = withTrailingStar(op, kFormFull, kFormLeft);
            break;
        }
        case '!':
            ++p.Lex.ReadPosition;
            if (PeekNonBlank(p) != '=') return p.Fail(ERR_BAD_NODE_COMPARE_OPERATOR, 0);
            ++p.Lex.ReadPosition;
            if (PeekNonBlank(p) != '=') return p.Fail(ERR_BAD_NODE_COMPARE_OPERATOR, 0);
            ++p.Lex.ReadPosition;
            t.Type = TK_NOT_IDENTICAL;
            break;
        case '+': ++p.Lex.ReadPosition; t.Type = TK_PLUS; break;
        case '-': ++p.Lex.ReadPosition; t.Type = TK_MINUS; break;
        case '/': ++p.Lex.ReadPosition; t.Type = TK_SLASH; break;
        case '%': ++p.Lex.ReadPosition; t.Type = TK_MOD; break;
        case ':': {
            ++p.Lex.ReadPosition;
            uint32_t at;
            if (peekPastBlanks(at) == '=') {
                p.Lex.ReadPosition = at + 1;
                t.Type = TK_ASSIGN;
            } else {
                t.Type = ':';
            }
            break;
        }
        default:
            made = false;
            return 1;
    }
    if (p.Lex.InputText[start] == '<' || p.Lex.InputText[start] == '>') {
        t.Text = p.Lex.InputText + start;
        t.Length = p.Lex.ReadPosition - start;
    }
    return 1;
}

int32_t LexPath(QueryParser& p, TokenRecord& t, uint32_t failCode) {
    int32_t length = 0;
    if (!MeasurePathText(p, length)) return p.Fail(failCode, 0);
    t.PathText = p.Lex.InputText + p.Lex.ReadPosition;
    t.PathLength = static_cast<uint32_t>(length);
    p.Lex.ReadPosition += static_cast<uint32_t>(length);
    return 1;
}

int32_t LexVariable(QueryParser& p, TokenRecord& t) {
    ++p.Lex.ReadPosition;   // "$"
    uint32_t start = p.Lex.ReadPosition;
    uint32_t n = 0;
    for (int c = PeekChar(p); IsLetter(c) || IsDigit(c) || c == '_'; c = PeekChar(p)) {
        if (n == kMaxWordLength) return p.Fail(ERR_WORD_TOO_LONG, 0);
        ++n;
        ++p.Lex.ReadPosition;
    }
    if (n == 0) return p.Fail(ERR_BAD_VARIABLE_NAME, 0);
    t.Type = TK_VARIABLE;
    t.Text = p.Lex.InputText + start;
    t.Length = n;
    int c = PeekChar(p);
    if (c == '/') return LexPath(p, t, ERR_NESTED_PATH_PREDICATE);
    if (c == 0 || IsBlank(c) || std::strchr("]},><)", c) != nullptr) return 1;
    return p.Fail(ERR_PATH_NOT_ROOTED, 0);
}

int32_t LexDocument(QueryParser& p, TokenRecord& t) {
    while (PeekChar(p) != 0 && PeekChar(p) != '\'') ++p.Lex.ReadPosition;
    if (PeekChar(p) == 0) return p.Fail(ERR_DOCUMENT_NAME_NOT_CLOSED, 0);
    ++p.Lex.ReadPosition;
    uint32_t start = p.Lex.ReadPosition;
    while (PeekChar(p) != 0 && PeekChar(p) != '\'') ++p.Lex.ReadPosition;
    if (PeekChar(p) == 0) return p.Fail(ERR_DOCUMENT_NAME_NOT_CLOSED, 0);
    t.Text = p.Lex.InputText + start;
    t.Length = p.Lex.ReadPosition - start;
    ++p.Lex.ReadPosition;
    if (t.Length == 0) return p.Fail(ERR_INVALID_VARIABLE_NAME, 0);
    if (PeekNonBlank(p) != ')') return p.Fail(ERR_DOCUMENT_NAME_NOT_CLOSED, 0);
    ++p.Lex.ReadPosition;
    p.Lex.OperandExpected = 0;
    int c = PeekChar(p);
    if (c == '/') return LexPath(p, t, ERR_NESTED_PATH_PREDICATE);
    if (c == 0 || c == ',' || IsBlank(c)) return 1;
    return p.Fail(ERR_BAD_DOCUMENT_ARGUMENT, 0);
}

int32_t LexRawXmlText(QueryParser& p, int32_t& index) {
    uint32_t start = p.Lex.ReadPosition;
    uint32_t pos = start;
    for (;;) {
        uint32_t c = pos < p.Lex.InputLength ? static_cast<unsigned char>(p.Lex.InputText[pos]) : 0;
        if (c == 0 || c == ',' || c == '{' || c == '$') break;
        if (c == ')') {
            p.Lex.LexMode = 1;
            break;
        }
        if (pos + 8 <= p.Lex.InputLength && ToLower(p.Lex.InputText[pos]) == 'o' &&
            ToLower(p.Lex.InputText[pos + 1]) == 'r' && ToLower(p.Lex.InputText[pos + 2]) == 'd' &&
            ToLower(p.Lex.InputText[pos + 3]) == 'e' && ToLower(p.Lex.InputText[pos + 4]) == 'r' &&
            IsBlank(static_cast<unsigned char>(p.Lex.InputText[pos + 5])) &&
            ToLower(p.Lex.InputText[pos + 6]) == 'b' && ToLower(p.Lex.InputText[pos + 7]) == 'y') {
            p.Lex.LexMode = 1;
            break;
        }
        ++pos;
    }
    p.Lex.ReadPosition = pos;
    uint32_t end = pos;
    while (end > start && IsAsciiBlank(static_cast<unsigned char>(p.Lex.InputText[end - 1]))) --end;
    if (end == start) return 1;
    if (index < 0 || index >= p.TokenCapacity) return p.Fail(ERR_QUERY_TOO_COMPLEX, index);
    TokenRecord& t = p.TokenArray[index];
    std::memset(&t, 0, sizeof t);
    t.Type = TK_XML_TEXT;
    t.Text = p.Lex.InputText + start;
    t.Length = end - start;
    p.Lex.OperandExpected = 0;
    ++index;
    return 1;
}

int32_t MeasurePathText(QueryParser& p, int32_t& length) {
    uint32_t pos = p.Lex.ReadPosition;
    int group = 0;
    for (;;) {
        int c = pos < p.Lex.InputLength ? static_cast<unsigned char>(p.Lex.InputText[pos]) : 0;
        if (c == 0) break;
        if (group != 0) {
            if ((group == '[' && c == ']') || (group == '(' && c == ')')) group = 0;
            else if (c == group) return 0;
            ++pos;
            continue;
        }
        if (IsBlank(c) || std::strchr(",}<>])", c) != nullptr) break;
        if (c == '[' || c == '(') group = c;
        ++pos;
    }
    while (pos > p.Lex.ReadPosition && IsBlank(static_cast<unsigned char>(p.Lex.InputText[pos - 1]))) --pos;
    length = static_cast<int32_t>(pos - p.Lex.ReadPosition);
    return 1;
}

int32_t NextPathToken(QueryParser& p, int32_t& index, int32_t /*base*/) {
    int c = 0;
    TokenRecord* record = StartToken(p, index, c);
    if (record == nullptr) return 0;
    TokenRecord& t = *record;
    if (c == '$') {
        p.Lex.OperandExpected = 0;
        if (!LexVariable(p, t)) return p.Fail(p.ErrorCode, index);
        if (p.Paths.PathVariableCount >= kPathVariableListSize) return p.Fail(ERR_QUERY_TOO_COMPLEX, index);
        p.Paths.PathVariableList[p.Paths.PathVariableCount++] = static_cast<uint32_t>(index);
        return 1;
    }
    if (IsLetter(c)) {
        p.Lex.OperandExpected = 0;
        uint32_t start = p.Lex.ReadPosition;
        uint32_t n = 0;
        for (c = PeekChar(p); IsLetter(c) || IsDigit(c) || c == '_' || c == ':' || c == '.' ||
                             c == '-';
             c = PeekChar(p)) {
            if (n == kMaxWordLength) return p.Fail(ERR_PATH_ARGUMENT_TOO_LONG, index);
            ++n;
            ++p.Lex.ReadPosition;
        }
        t.Type = TK_XML_TEXT;
        t.Text = p.Lex.InputText + start;
        t.Length = n;
        // The words that join the terms of a predicate take an operand after them, so a sign
        // there starts a number ("[. = 7 and -1 < .]"), as after them in a condition.
        if (n <= 3) {
            char word[3];
            const bool fold = IsUpper(static_cast<unsigned char>(t.Text[0]));
            for (uint32_t i = 0; i < n; ++i)
                word[i] = static_cast<char>(fold ? ToLower(static_cast<unsigned char>(t.Text[i])) : t.Text[i]);
            const int32_t code = LookupKeyword(word, n);
            p.Lex.OperandExpected = code == TK_AND || code == TK_OR || code == TK_NOT ? 1 : 0;
        }
        return 1;
    }
    if (IsDigit(c)) return LexNumber(p, t, false, ERR_NUMBER_TOO_LONG) ? 1 : p.Fail(p.ErrorCode, index);
    if (c == '\'') return LexString(p, t) ? 1 : p.Fail(p.ErrorCode, index);
    if ((c == '+' || c == '-') && p.Lex.OperandExpected)
        return LexNumber(p, t, true, ERR_NUMBER_SIGN) ? 1 : p.Fail(p.ErrorCode, index);
    return LexOperatorOrCharacter(p, t, index);
}

namespace {

// A plain number is short: far below the lexer's limit, so no length error can arise in it.
constexpr uint32_t kPlainNumberLength = 20;

// The record of the plain value at `at` and where it ends; 0 for a form the token reader is
// left with: a string that holds a quote or is not closed, a number that starts with a dot or
// runs long, any word but NULL, TRUE and FALSE, anything else. The records are NextToken's,
// and so is the cut of each token, since the plain reader reads by the same byte classes.
uint32_t PlainValue(char* text, uint32_t length, uint32_t at, TokenRecord& t) {
    const int c = static_cast<unsigned char>(text[at]);
    if (c == '\'') {
        const uint32_t start = at + 1;
        const void* quote = start < length ? std::memchr(text + start, '\'', length - start) : nullptr;
        if (quote == nullptr) return 0;
        const uint32_t end = static_cast<uint32_t>(static_cast<const char*>(quote) - text);
        if (end - start > static_cast<uint32_t>(kMaxStringLength) || (end + 1 < length && text[end + 1] == '\''))
            return 0;
        t.Type = TK_STRING_LITERAL;
        t.Text = text + start;
        t.Length = end - start;
        return end + 1;
    }
    if (IsLetter(c)) {
        uint32_t end = at;
        while (end < length && IsWordChar(text[end])) ++end;
        if (end - at > kMaxKeywordLength) return 0;
        char word[kPaddedWordBytes] = {};
        const uint8_t* const map = IsUpper(c) ? kFoldedBytes.Of : kSameBytes.Of;
        for (uint32_t i = at; i < end; ++i) word[i - at] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
        const int32_t code = LookupPaddedKeyword(word);
        if (code == TK_NULL) {
            t.Type = TK_NULL;
        } else if (code == TK_TRUE || code == TK_FALSE) {
            t.Type = TK_BOOLEAN_LITERAL;
            t.IntValue = code == TK_TRUE ? 1 : 0;
        } else {
            return 0;
        }
        return end;
    }
    // A value comes where an operand is expected: a sign before a digit signs the number.
    const bool sign = c == '+' || c == '-';
    uint32_t end = sign ? at + 1 : at;
    if (end >= length || !IsDigit(text[end])) return 0;
    bool dot = false;
    for (; end < length; ++end) {
        if (IsDigit(text[end])) continue;
        if (text[end] != '.' || dot) break;
        dot = true;
    }
    if (end - at > kPlainNumberLength || NumberValue(t, text + at, end - at, sign, dot, ERR_NUMBER_TOO_LONG) != 0)
        return 0;
    return end;
}

}  // namespace

int32_t LexPlainValues(QueryParser& p, TokenRecord* buffer, int32_t limit, int32_t* count) {
    char* const text = p.Lex.InputText;
    const uint32_t length = p.Lex.InputLength;
    uint32_t at = 0;
    auto skipBlanks = [&] {
        while (at < length && IsBlank(text[at])) ++at;
    };
    int32_t n = 0;
    skipBlanks();
    while (at < length) {
        if (n == limit) return 0;
        TokenRecord& t = buffer[n];
        std::memset(&t, 0, sizeof t);
        const uint32_t end = PlainValue(text, length, at, t);
        if (end == 0) return 0;
        ++n;
        at = end;
        skipBlanks();
        if (at == length) break;
        if (text[at] != ',') return 0;
        ++at;
        skipBlanks();
        // A comma last is the token reader's to report.
        if (at == length) return 0;
    }
    // Each string ends where its closing quote stood, as LexString leaves it.
    for (int32_t i = 0; i < n; ++i)
        if (buffer[i].Type == TK_STRING_LITERAL) buffer[i].Text[buffer[i].Length] = 0;
    p.Lex.ReadPosition = length;
    *count = n;
    return 1;
}

int32_t TokenizePathText(QueryParser& p, char* text, int32_t length, TokenRecord* array,
                                      int32_t& count) {
    char saved = text[length];
    text[length] = 0;
    uint32_t xquery = p.XqueryMode;
    ResetLexer(p, text, array, kTokenArraySize);
    p.XqueryMode = xquery;
    int32_t i = count;
    while (p.Lex.ReadPosition < p.Lex.InputLength && i < p.TokenCapacity) {
        if (!NextPathToken(p, i, count)) break;
        ++i;
    }
    text[length] = saved;
    if (p.ErrorCode != 0) return p.Fail(p.ErrorCode, i);
    if (!BracketsBalanced(p)) return p.Fail(ERR_UNBALANCED_PARENTHESES, i);
    if (i >= p.TokenCapacity) return p.Fail(ERR_QUERY_TOO_COMPLEX, i);
    count = i;
    return 1;
}

}  // namespace qarn
