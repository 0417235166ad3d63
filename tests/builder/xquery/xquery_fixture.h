// XQuery programs written word by word, as the FLWOR parser lays them out, over two XML tables
// made in memory (BOOKS and SHELF, the seven node columns), built by the code builder; a test
// reads the listing of the threaded program or the builder's error number. Path texts are
// written encoded: step names as numbers, "." between steps.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "builder/builder_fixture.h"
#include "builder/xquery/xquery_values.h"

namespace qarn::test {

// A postfix program: a token adds OP_PUSH and its address, a table OP_PUSH and the
// descriptor's, a number adds itself.
struct Postfix {
    std::vector<uintptr_t> Words;
    Postfix& operator<<(TokenRecord* t) {
        Words.push_back(OP_PUSH);
        Words.push_back(reinterpret_cast<uintptr_t>(t));
        return *this;
    }
    Postfix& operator<<(TableDescriptor* t) {
        Words.push_back(OP_PUSH);
        Words.push_back(reinterpret_cast<uintptr_t>(t));
        return *this;
    }
    Postfix& operator<<(uintptr_t w) {
        Words.push_back(w);
        return *this;
    }
    Postfix& operator<<(int w) { return *this << static_cast<uintptr_t>(w); }
    Postfix& operator<<(const Postfix& p) {
        Words.insert(Words.end(), p.Words.begin(), p.Words.end());
        return *this;
    }
};

class XqueryBuilderTest : public BuilderTest {
protected:
    void SetUp() override {
        BuilderTest::SetUp();
        books_ = AddXmlTable("BOOKS");
        shelf_ = AddXmlTable("SHELF");
    }

    TableDescriptor* AddXmlTable(const char* name) {
        TableDescriptor* t = AddTable(name, {{"LEVEL", TK_INT, SC_INT64}, {"TOKEN", TK_INT, SC_INT64},
                                             {"POSITION", TK_INT, SC_INT64}, {"PATH", TK_VARCHAR, SC_STRING},
                                             {"VALUE", TK_VARCHAR, SC_STRING}, {"ATTRIB", TK_BOOL, SC_BOOL},
                                             {"NODEID", TK_INT, SC_INT64}});
        t->KindFlags = TABLE_KIND_XML;
        ColumnSetAdd(t->MultiSet, 1);
        ColumnSetAdd(t->MultiSet, 3);
        return t;
    }

    TokenRecord* NewToken(int32_t type) {
        tokens_.emplace_back();
        TokenRecord* t = &tokens_.back();
        *t = TokenRecord{};
        t->Type = type;
        return t;
    }

    char* Keep(const std::string& s) {
        texts_.push_back(s);
        return texts_.back().data();
    }

    // A variable as its FOR or LET clause defines it: bound to a table, with its own path.
    TokenRecord* Variable(const char* name, TableDescriptor* table, int32_t slot, uint32_t flags,
                          const std::string& path = "", int32_t context = 0) {
        TokenRecord* t = NewToken(TK_IDENTIFIER);
        t->Text = Keep(name);
        t->Length = static_cast<uint32_t>(std::string(name).size());
        t->Descriptor = table;
        t->Slot = slot;
        t->Column = 4;
        t->Flags = flags | TF_TABLE;
        t->DeclaredType = TK_NODE_LIST;
        t->ContextName = context;
        if (!path.empty()) {
            t->PathText = Keep(path);
            t->PathLength = static_cast<uint32_t>(path.size());
        }
        return t;
    }

    // A use of a variable with a path relative to it (".5" for $v/name5).
    TokenRecord* Path(TokenRecord* variable, int32_t slot, const std::string& path, uint32_t flags = 0,
                      int32_t context = 0) {
        TokenRecord* t = NewToken(TK_IDENTIFIER);
        t->Text = Keep("$");
        t->Length = 1;
        t->Descriptor = variable->Descriptor;
        t->Slot = slot;
        t->Column = 4;
        t->Flags = flags;
        t->DeclaredType = TK_XML_NODE;
        t->ContextName = context;
        if (!path.empty()) {
            t->PathText = Keep(path);
            t->PathLength = static_cast<uint32_t>(path.size());
        }
        return t;
    }

    TokenRecord* Int(int64_t v) {
        TokenRecord* t = NewToken(TK_INTEGER_LITERAL);
        t->IntValue = v;
        t->DoubleValue = static_cast<double>(v);
        return t;
    }

    TokenRecord* Str(const std::string& s, int32_t type = TK_STRING_LITERAL) {
        TokenRecord* t = NewToken(type);
        t->Text = Keep(s);
        t->Length = static_cast<uint32_t>(s.size());
        return t;
    }

    TokenRecord* Null(bool notNull) {
        TokenRecord* t = NewToken(TK_NULL);
        t->IntValue = notNull ? 1 : 0;
        return t;
    }

    // The "[" record of a predicate on a variable's path.
    TokenRecord* Bracket(TokenRecord* variable, int32_t slot) {
        TokenRecord* t = Path(variable, slot, variable->PathText ? variable->PathText : "");
        t->Type = '[';
        return t;
    }

    // A FLWOR program: header, the SQL-source section (empty unless given), the FOR table
    // list (variables last-defined first), the WHERE, the bindings, the emit point, the clause
    // and the closing sections.
    Postfix Flwor(const std::vector<TokenRecord*>& lastDefinedFirst, const Postfix& where,
                  const std::vector<Postfix>& bindings, const Postfix& clause,
                  const Postfix& sources = {}, const Postfix& closing = {}) {
        Postfix p;
        p << static_cast<int>(4 * lastDefinedFirst.size()) << sources << MK_XQL_SQL_SOURCE
          << OP_SQL_TABLE_TO_XML << MK_XQL_SQL_SOURCE_END << MK_FOR_TABLES;
        for (TokenRecord* v : lastDefinedFirst) p << v;
        p << MK_FOR_TABLES_END;
        if (!where.Words.empty()) p << MK_XQL_WHERE << where << MK_XQL_WHERE_END;
        for (const Postfix& b : bindings) p << MK_BINDING << b << MK_BINDING_END;
        p << MK_XQL_WHERE_EMIT << clause;
        if (closing.Words.empty())
            p << MK_DROP_TABLES << MK_DROP_TABLES_END << MK_DROP_NAME_KEYS << MK_DROP_NAME_KEYS_END
              << MK_REGISTER_TABLES << MK_REGISTER_TABLES_END;
        else
            p << closing;
        return p << OP_END;
    }

    Postfix Return(const Postfix& items) {
        Postfix p;
        return p << MK_RETURN << items << MK_RETURN_END;
    }

    std::string BuildWords(const Postfix& p) {
        std::fill(program_.begin(), program_.end(), 0);
        std::copy(p.Words.begin(), p.Words.end(), program_.begin());
        return BuildParsed();
    }

    // Prepares the builder for one of its writers called alone, as BuildProgram would.
    void BeginDirect() {
        std::fill(program_.begin(), program_.end(), 0);
        builder_->Program = program_.data();
        builder_->WritePos = builder_->WriteEnd = 1;
        builder_->ErrorNumber = 0;
        builder_->StackTop = 0;
        builder_->Paths.RecordCount = 0;
        builder_->Paths.PoolUsed = 0;
        builder_->Flwor.Ordered[0] = nullptr;
        builder_->Flwor.WhereFalse = false;
        builder_->Flwor.OrMode = 0;
        builder_->Flwor.BindingCount = 0;
        std::memset(builder_->SlotEntries, 0, sizeof builder_->SlotEntries);
        std::memset(builder_->WordKinds, 0, sizeof builder_->WordKinds);
    }

    // The listing of what a direct writer wrote after word 0 (word 0 is no instruction), each
    // operand shown up to its flags and each instruction without its stack picture, or
    // "error N".
    std::string Written(int32_t ok) {
        if (!ok) return "error " + std::to_string(builder_->ErrorNumber);
        std::string all = Listing();
        std::string out;
        for (size_t at = all.find('\n') + 1; at < all.size();) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            size_t cut = std::min(line.find(" flags "), line.find(" ( "));
            out += line.substr(0, cut) + "\n";
            at = end + 1;
        }
        return out;
    }

    TableDescriptor* books_ = nullptr;
    TableDescriptor* shelf_ = nullptr;
    std::deque<TokenRecord> tokens_;
    std::deque<std::string> texts_;
};

}  // namespace qarn::test
