// XQuery path operands: marking the operands that read a variable's nodes, the code that reads
// one value from the nodes a path selects, and the expansion of a path with alternatives into
// one path record per alternative. A path record is a whole copy of its operand whose path text
// lies in the builder's pool, so it lives until this builder starts its next statement.
#include <cstring>
#include <initializer_list>

#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/term_types.h"
#include "builder/xml_operands.h"
#include "builder/xquery/xquery_paths.h"
#include "builder/xquery/xquery_values.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {

static int32_t ExpandPath(CodeBuilder& b, TokenRecord* operand, bool steps, bool& endsInGroup);

namespace {

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
           c == '*';
}

// A path whose alternatives close it, under a wildcard step: the selection goes by name, and
// a record whose text ends in a bare "*" matches any name.
int32_t WildcardContext(const char* text, int32_t length) {
    if (length > 0 && text[length - 1] == '*' && !(length > 1 && text[length - 2] == '@')) return -1;
    return 0;
}

int32_t CountAggregateBits(uint32_t flags) {
    int32_t n = 0;
    for (uint32_t bit : {TF_NEGATED_EXISTENCE, TF_AGG_MIN, TF_AGG_MAX, TF_AGG_AVG, TF_AGG_SUM,
                         TF_AGG_COUNT})
        if (flags & bit) ++n;
    return n;
}

}  // namespace

void NoteLetOperand(CodeBuilder& b, TokenRecord* operand) {
    TokenRecord* s = b.SlotToken(operand->Slot);
    if (s == nullptr || !(s->Flags & TF_LET_VARIABLE) || !IsXmlTable(operand->Descriptor)) return;
    operand->LetTable = s->LetTable;
    operand->Flags |= TF_LET_VARIABLE;
}

int32_t MarkXmlColumnOperand(CodeBuilder& b, TokenRecord* operand) {
    if (operand == nullptr || operand->Type != TK_IDENTIFIER || !IsNodeOperand(operand)) return 0;
    // Only a slot the FOR table list filled holds a variable; a column of an XML table that an
    // SQL statement names is read as the stored column it is.
    TokenRecord* s = b.SlotToken(operand->Slot);
    if (s == nullptr) return 0;
    // A variable ranges over one table: a column of another table in that slot is an SQL
    // subselect's own.
    if (s->Descriptor != operand->Descriptor && !IsSubselect(s)) return 0;
    if (s->Flags & TF_LET_VARIABLE) {
        operand->LetTable = s->LetTable;
        operand->Flags |= TF_LET_VARIABLE;
    }
    if (operand->Slot >= 0 && s != operand) {
        if (operand->ContextName == 0) operand->ContextName = s->ContextName;
        if (s->Flags & TF_PATH_WILDCARD) operand->ExtraFlags |= TX_VARIABLE_WILDCARD;
        // The variable's own path, to which the operand's path is relative.
        operand->Length = s->PathLength;
        operand->Text = s->PathText;
        if (s->ContextName == 0 && (s->PathText == nullptr || s->PathLength == 0))
            s->Flags |= TF_SELECT_FIRST;
    }
    if (CountAggregateBits(operand->Flags) == 1 || (s->Flags & TF_LET_VARIABLE))
        operand->Flags |= TF_COMPUTED;
    operand->ExtraFlags |= TX_XML_OPERAND;
    return 1;
}

int32_t EmitXmlColumnAccess(CodeBuilder& b, TokenRecord* operand) {
    if (operand->Flags & TF_PATH_ALTERNATIVES) {
        if (!CompileXPathSteps(b, operand)) return 0;
    } else if (!b.EmitPush(operand)) {
        return 0;
    }
    uint32_t f = operand->Flags;
    if (uintptr_t agg = PathAggregateOpcode(f)) {
        int32_t type = AggregateValueType(f, operand->DeclaredType);
        operand->DeclaredType = type;
        return b.EmitOp(agg);
    }
    if (f & TF_LET_VARIABLE) {
        operand->DeclaredType = GetOperandValueKind(operand);
        if (operand->LetTable != nullptr) operand->Descriptor = operand->LetTable;
        return b.EmitOp(OP_LET_VALUE);
    }
    if (f & TF_PATH_NAME) return b.EmitOp(OP_PATH_NODE_NAME);
    int32_t type = FinalFunctionValueType(f);
    if (type == 0 || type == XV_TEXT) {
        operand->DeclaredType = XV_TEXT;
        return b.EmitOp(OP_PATH_STRING_VALUE);
    }
    operand->DeclaredType = type;
    return b.EmitOp(OP_PATH_VALUE);
}

static int32_t ExpandPath(CodeBuilder& b, TokenRecord* operand, bool steps, bool& endsInGroup) {
    char alt[kPathAlternatives][kPathAlternativeBytes] = {};
    int32_t len[kPathAlternatives] = {};
    int32_t used = 1;
    const char* text = operand->PathText != nullptr ? operand->PathText : "";
    int32_t length = static_cast<int32_t>(operand->PathLength);
    int32_t i = 0;
    endsInGroup = false;
    auto append = [&](int32_t a, char c) -> bool {
        if (len[a] >= kPathAlternativeBytes - 1) return b.Fail(ERR_NODE_TEST_PATH_TOO_LONG) != 0;
        alt[a][len[a]++] = c;
        alt[a][len[a]] = 0;
        return true;
    };
    if (steps && length > 0 && text[0] == '.') {
        for (int32_t a = 0; a < kPathAlternatives; ++a) append(a, '.');
        i = 1;
    }
    while (i < length) {
        char c = text[i];
        if (c == '|') {
            int32_t base = used;
            // The group's alternatives share what stands before the first one's name: up to
            // the last ".", and the "*" that "//" leaves there, which is not part of a name.
            int32_t prefix[kPathAlternatives] = {};
            for (int32_t a = 0; a < base; ++a) {
                int32_t lastDot = -1;
                for (int32_t k = 0; k < len[a]; ++k)
                    if (alt[a][k] == '.') lastDot = k;
                prefix[a] = lastDot > 0 ? lastDot + 1 : 0;
                if (prefix[a] > 0 && prefix[a] + 1 < len[a] && alt[a][prefix[a]] == '*' &&
                    NameCharacter(alt[a][prefix[a] + 1]))
                    ++prefix[a];
            }
            while (i < length && text[i] == '|') {
                int32_t nameStart = ++i;
                while (i < length && NameCharacter(text[i])) ++i;
                for (int32_t a = 0; a < base; ++a) {
                    if (used >= kPathAlternatives) return b.Fail(ERR_TOO_MANY_NODE_TEST_PATHS);
                    int32_t d = used++;
                    if (prefix[a] > 0) {
                        std::memcpy(alt[d], alt[a], static_cast<size_t>(prefix[a]));
                        len[d] = prefix[a];
                        alt[d][len[d]] = 0;
                    }
                    for (int32_t k = nameStart; k < i; ++k)
                        if (!append(d, text[k])) return 0;
                }
            }
            endsInGroup = i >= length;
            continue;
        }
        if (c == '*' && i + 1 < length && NameCharacter(text[i + 1])) {
            for (int32_t a = 0; a < kPathAlternatives; ++a)
                if (!append(a, '*')) return 0;
        } else {
            for (int32_t a = 0; a < used; ++a)
                if (!append(a, c)) return 0;
        }
        ++i;
    }
    bool wildcardGroup = endsInGroup && (operand->Flags & TF_PATH_WILDCARD);
    if (wildcardGroup) operand->ContextName = WildcardContext(text, length);
    if (len[0] == 0) return 1;
    for (int32_t a = 0; a < used; ++a) {
        if (b.Paths.PoolUsed + len[a] + 1 >= kPathPoolBytes) return b.Fail(ERR_PATH_POOL_FULL);
        if (b.Paths.RecordCount >= kPathRecords - 1) return b.Fail(ERR_TOO_MANY_PATH_RECORDS);
        char* pooled = &b.Paths.Pool[b.Paths.PoolUsed];
        std::memcpy(pooled, alt[a], static_cast<size_t>(len[a]) + 1);
        b.Paths.PoolUsed += len[a] + 1;
        TokenRecord* r = &b.Paths.Records[b.Paths.RecordCount++];
        *r = *operand;
        r->SubTokens = operand;
        r->PathLength = static_cast<uint32_t>(len[a]);
        r->PathText = pooled;
        if (steps) r->IntValue = used;
        if (wildcardGroup) r->ContextName = WildcardContext(pooled, len[a]);
        if (!b.EmitOp(OP_PUSH) || !b.Emit(reinterpret_cast<uintptr_t>(r), WK_PATH_RECORD)) return 0;
    }
    return 1;
}

int32_t CompileXPathList(CodeBuilder& b, TokenRecord* operand) {
    if (!(operand->Flags & TF_PATH_ALTERNATIVES)) {
        if (!b.EmitPush(operand)) return 0;
        return b.EmitOp(operand->ContextName < 0 ? OP_SELECT_NODES_BY_NAME : OP_SELECT_NODES_BY_INDEX);
    }
    bool endsInGroup;
    if (!ExpandPath(b, operand, false, endsInGroup)) return 0;
    return b.EmitOp(!endsInGroup && operand->ContextName >= 0 ? OP_SELECT_NODES_BY_INDEX
                                                              : OP_SELECT_NODES_BY_NAME);
}

int32_t CompileXPathSteps(CodeBuilder& b, TokenRecord* operand) {
    bool endsInGroup;
    return ExpandPath(b, operand, true, endsInGroup);
}

}  // namespace qarn
