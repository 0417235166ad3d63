// Golden listings of FLWOR programs written as the parser lays them out: one and two FOR
// variables, variables over other variables and subselects, LET with and without aggregates,
// document and SQL sources, the three OR modes, false conditions and predicates, position
// predicates, alternatives, DISTINCT, ORDER BY and node filters; and the errors of bindings and
// RETURN lists, the tables a statement reports and what a failed build leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "builder/xquery/xquery_fixture.h"

namespace qarn::test {
namespace {

// The included file must hold only a string literal; the semicolon on the next line ends this
// declaration.
constexpr const char* kFlworGolden =
#include "builder/xquery/flwor_golden.inc"
    ;

class FlworProgramTest : public XqueryBuilderTest {
protected:
    // Besides the fixture's tables, SetUp adds an integer LET table, a node LET table and an XML
    // table. The LET and register cases below use them.
    void SetUp() override {
        XqueryBuilderTest::SetUp();
        letCount_ = AddTable("LETN", {{"VALUE", TK_INT, SC_INT64}});
        letNodes_ = AddTable("LETM", {{"VALUE", TK_XML_NODE, SC_INT64}});
        temp_ = AddXmlTable("TMP1");
    }

    // for $b in document('books')/1/2/3
    TokenRecord* Books(uint32_t flags = 0, const std::string& path = "1.2.3", int32_t context = 3) {
        // The default context 3 is the last step of "1.2.3"; a caller who changes the path passes
        // the matching context.
        return Variable("b", books_, -1, TF_SOURCE_DOCUMENT | flags, path, context);
    }

    // A binding section that holds only the variable token, with no predicate.
    Postfix Binding(TokenRecord* v) {
        Postfix p;
        return p << v;
    }

    // A single RETURN item: the token followed by OP_RETURN_ROWS.
    Postfix Item(TokenRecord* t) {
        Postfix p;
        return p << t << OP_RETURN_ROWS;
    }

    // The programs by name; each golden case names one.
    Postfix Program(const std::string& name) {
        if (name == "one variable, a path compared with a number, a path returned") {
            TokenRecord* b = Books();
            Postfix where;
            where << Path(b, 0, ".4", 0, 4) << Int(10) << OP_GT;
            return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ".5", 0, 5))));
        }
        if (name == "a count over a path compared with a number") {
            TokenRecord* b = Books();
            Postfix where;
            where << Path(b, 0, ".6", TF_AGG_COUNT, 6) << Int(2) << OP_GT;
            return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ".5", 0, 5))));
        }
        if (name == "the number first: the check turns the comparison") {
            TokenRecord* b = Books();
            Postfix where;
            where << Int(10) << Path(b, 0, ".4", 0, 4) << OP_LT;
            return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ".5", TF_PATH_NAME, 5))));
        }
        if (name == "a path without a name to index on is selected before its terms") {
            TokenRecord* b = Books();
            // The wildcard step ".*" has no context of its own, so it gets -1.
            Postfix where;
            where << Path(b, 0, ".*", TF_PATH_TEXT, -1) << Str("x") << OP_EQ;
            return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ""))));
        }
        if (name == "two variables over two tables") {
            TokenRecord* a = Variable("a", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
            TokenRecord* s = Variable("s", shelf_, -2, TF_SOURCE_DOCUMENT, "7.8", 8);
            Postfix items;
            items << Item(Path(a, 1, ".5", 0, 5)) << Item(Path(s, 0, ".9", TF_PATH_TEXT, 9));
            // An empty WHERE section and two items in a single RETURN list.
            return Flwor({s, a}, {}, {Binding(a), Binding(s)}, Return(items));
        }
        if (name == "a join of two variables filters the second one's expansion") {
            TokenRecord* a = Variable("a", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
            TokenRecord* s = Variable("s", shelf_, -2, TF_SOURCE_DOCUMENT, "7.8", 8);
            Postfix where;
            where << Path(a, 1, ".4", TF_PATH_NUMBER, 4) << Path(s, 0, ".9", TF_PATH_NUMBER, 9) << OP_EQ
                  << Path(a, 1, ".5", 0, 5) << Int(3) << OP_GT << OP_AND;
            return Flwor({s, a}, where, {Binding(a), Binding(s)}, Return(Item(Path(s, 0, ""))));
        }
        if (name == "OR over two variables: one filter of the tuples") {
            TokenRecord* a = Variable("a", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
            TokenRecord* s = Variable("s", shelf_, -2, TF_SOURCE_DOCUMENT, "7.8", 8);
            Postfix where;
            where << Path(a, 1, ".4", 0, 4) << Int(1) << OP_EQ << Path(s, 0, ".9", 0, 9) << Int(2)
                  << OP_EQ << OP_OR;
            return Flwor({s, a}, where, {Binding(a), Binding(s)}, Return(Item(Path(a, 1, ""))));
        }
        if (name == "OR over one variable: one node filter of it") {
            TokenRecord* b = Books();
            Postfix where;
            where << Path(b, 0, ".4", 0, 4) << Int(1) << OP_EQ << Path(b, 0, ".5", 0, 5) << Int(2)
                  << OP_EQ << OP_OR;
            return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ""))));
        }
        if (name == "a WHERE that can never hold resets each variable") {
            TokenRecord* a = Variable("a", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
            TokenRecord* s = Variable("s", shelf_, -2, TF_SOURCE_DOCUMENT, "7.8", 8);
            Postfix where;
            where << Int(1) << Int(2) << OP_EQ;
            return Flwor({s, a}, where, {Binding(a), Binding(s)}, Return(Item(Path(a, 1, ""))));
        }
        if (name == "a binding predicate that can never hold resets the variable") {
            TokenRecord* b = Books();
            Postfix binding;
            // The binding is the variable, a bracket filtered by subtree, then the constant-false
            // 1 = 2 joined by AND.
            binding << b << Bracket(b, 0) << OP_FILTER_NODES_BY_SUBTREE << Int(1) << Int(2) << OP_EQ
                    << OP_AND;
            return Flwor({b}, {}, {binding}, Return(Item(Path(b, 0, ""))));
        }
        if (name == "a position predicate and a value predicate on the binding") {
            TokenRecord* b = Books();
            // The bracket token is turned into an identifier with TF_PATH_POSITION so that it
            // stands for the position compared with 2.
            TokenRecord* position = Bracket(b, 0);
            position->Type = TK_IDENTIFIER;
            position->Flags |= TF_PATH_POSITION;
            Postfix binding;
            binding << b << Bracket(b, 0) << OP_FILTER_NODES_BY_SUBTREE << position << Int(2) << OP_EQ
                    << OP_AND << Bracket(b, 0) << OP_FILTER_NODES_BY_SUBTREE << OP_AND
                    << Path(b, 0, ".4", 0, 4) << Int(5) << OP_LT << OP_AND;
            return Flwor({b}, {}, {binding}, Return(Item(Path(b, 0, ""))));
        }
        if (name == "alternatives in the variable's own path") {
            // The variable's own path has alternatives, so its context 2 is the step before the
            // group; the returned path has alternatives too.
            TokenRecord* b = Books(TF_PATH_ALTERNATIVES, "1.2|5", 2);
            return Flwor({b}, {}, {Binding(b)}, Return(Item(Path(b, 0, ".6|7", TF_PATH_ALTERNATIVES, 6))));
        }
        if (name == "a distinct variable") {
            TokenRecord* b = Books(TF_AGG_DISTINCT);
            return Flwor({b}, {}, {Binding(b)}, Return(Item(Path(b, 0, ".5", 0, 5))));
        }
        if (name == "a group function and a plain path returned, numbered from the last") {
            TokenRecord* b = Books();
            Postfix items;
            items << Path(b, 0, ".6", 0, 6) << OP_COUNT << OP_RETURN_ROWS << Item(Path(b, 0, ".5", 0, 5));
            return Flwor({b}, {}, {Binding(b)}, Return(items));
        }
        if (name == "a distinct RETURN with text around a path") {
            TokenRecord* b = Books();
            Postfix items;
            // MK_LITERAL_OPERAND is followed by the address of an XML text token, written as a
            // single program word.
            items << OP_DISTINCT << MK_LITERAL_OPERAND << reinterpret_cast<uintptr_t>(Str("<r>", TK_XML_TEXT))
                  << Path(b, 0, ".5", 0, 5) << OP_CONCAT << Str("</r>", TK_XML_TEXT) << OP_CONCAT
                  << OP_RETURN_ROWS;
            return Flwor({b}, {}, {Binding(b)}, Return(items));
        }
        if (name == "LET with a count") {
            TokenRecord* n = Variable("n", books_, -1, TF_SOURCE_DOCUMENT | TF_LET_VARIABLE | TF_AGG_COUNT,
                                      "1.2.3.6", 6);
            // A LET aggregate variable carries both the declared type of its value and the table
            // that holds it.
            n->DeclaredType = TK_INT;
            n->LetTable = letCount_;
            return Flwor({n}, {}, {Binding(n)}, Return(Item(Path(n, 0, ""))));
        }
        if (name == "LET with each other aggregate") {
            Postfix all;
            const uint32_t aggregates[] = {TF_AGG_SUM, TF_AGG_AVG, TF_AGG_MIN, TF_AGG_MAX};
            std::vector<TokenRecord*> vars;
            std::vector<Postfix> bindings;
            // The four variables take slots -1 to -4; only AVG (i == 1) reads its path as a date,
            // the others as numbers. Inserting at the front keeps the list in the reverse of
            // binding order, so vars[0] is the MAX variable.
            for (int i = 0; i < 4; ++i) {
                TokenRecord* v = Variable("v", books_, -1 - i,
                                          TF_SOURCE_DOCUMENT | TF_LET_VARIABLE | aggregates[i] |
                                              (i == 1 ? TF_PATH_DATE : TF_PATH_NUMBER),
                                          "1.2.3.4", 4);
                v->DeclaredType = TK_DOUBLE;
                v->LetTable = letCount_;
                vars.insert(vars.begin(), v);
                bindings.push_back(Binding(v));
            }
            return Flwor(vars, {}, bindings, Return(Item(Path(vars[0], 0, ""))));
        }
        if (name == "LET of nodes, returned as their text, and a FOR over them") {
            TokenRecord* m = Variable("m", books_, -1, TF_SOURCE_DOCUMENT | TF_LET_VARIABLE, "1.2.3", 3);
            m->LetTable = letNodes_;
            // c reads from the outer level with IntValue -1, where the same-level case below sets
            // 1.
            TokenRecord* c = Variable("c", books_, -2, TF_SOURCE_OUTER_LEVEL, ".7", 7);
            c->IntValue = -1;
            Postfix items;
            items << Item(Path(m, 1, "")) << Item(Path(c, 0, ".5", 0, 5));
            return Flwor({c, m}, {}, {Binding(m), Binding(c)}, Return(items));
        }
        if (name == "a variable over another variable of its level") {
            TokenRecord* b = Books();
            TokenRecord* c = Variable("c", books_, -2, TF_SOURCE_SAME_LEVEL, ".7", 7);
            c->IntValue = 1;
            Postfix where;
            where << Path(c, 0, ".8", 0, 8) << Int(4) << OP_EQ;
            return Flwor({c, b}, where, {Binding(b), Binding(c)}, Return(Item(Path(c, 0, ""))));
        }
        if (name == "document and SQL sources") {
            // r has an empty path and context 0; its rows come from the source section, which
            // loads books.xml between the LOAD_SOURCE markers.
            TokenRecord* r = Variable("r", temp_, -1, TF_SOURCE_DOCUMENT, "", 0);
            TokenRecord* doc = Str("books.xml");
            doc->Type = TK_DOCUMENT;
            Postfix sources;
            sources << MK_XQL_LOAD_SOURCE << doc << OP_LOAD_XML_FILES << MK_XQL_LOAD_SOURCE_END;
            Postfix p = Flwor({r}, {}, {Binding(r)}, Return(Item(Path(r, 0, ".3", 0, 3))), sources);
            // The SQL source pair goes into the empty section the program already has.
            Postfix out;
            // Each word is copied unchanged, and the table descriptors t_ and temp_ are put in
            // right after MK_XQL_SQL_SOURCE.
            for (size_t i = 0; i < p.Words.size(); ++i) {
                out << p.Words[i];
                if (p.Words[i] == MK_XQL_SQL_SOURCE) out << t_ << temp_;
            }
            return out;
        }
        if (name == "ORDER BY after the RETURN list, then the drop and register section") {
            TokenRecord* b = Books();
            // The ORDER BY key is its own path token, separate from the returned one, and is
            // sorted descending.
            TokenRecord* key = Path(b, 0, ".5", 0, 5);
            Postfix clause = Return(Item(Path(b, 0, ".5", 0, 5)));
            clause << MK_ORDER_BY << key << MK_DESC << MK_ORDER_BY_END;
            Postfix closing;
            // Three closing sections: temp_ is dropped, books_ has its name keys dropped and
            // letCount_ is registered.
            closing << MK_DROP_TABLES << temp_ << MK_DROP_TABLES_END << MK_DROP_NAME_KEYS << books_
                    << MK_DROP_NAME_KEYS_END << MK_REGISTER_TABLES << letCount_ << MK_REGISTER_TABLES_END;
            return Flwor({b}, {}, {Binding(b)}, clause, {}, closing);
        }
        if (name == "a node filter on a returned path") {
            TokenRecord* b = Books();
            TokenRecord* filtered = Path(b, 0, ".6", TF_NODE_LIST, 6);
            TokenRecord* position = Bracket(b, 0);
            position->Type = TK_IDENTIFIER;
            position->Flags |= TF_PATH_POSITION;
            Postfix closing;
            // The three closing sections are present but empty, and the node filter follows them:
            // the filtered path, the bracket selecting relative nodes, then position = 1.
            closing << MK_DROP_TABLES << MK_DROP_TABLES_END << MK_DROP_NAME_KEYS << MK_DROP_NAME_KEYS_END
                    << MK_REGISTER_TABLES << MK_REGISTER_TABLES_END << MK_NODE_FILTER << filtered
                    << Bracket(b, 0) << OP_SELECT_RELATIVE_NODES << position << Int(1) << OP_EQ << OP_AND
                    << MK_NODE_FILTER_END;
            return Flwor({b}, {}, {Binding(b)}, Return(Item(filtered)), {}, closing);
        }
        if (name == "a variable over an SQL subselect") {
            // q has no source flag; it is made a subselect with the XQuery subselect mark and
            // IntValue 1.
            TokenRecord* q = Variable("q", temp_, -1, 0, "", 0);
            q->Type = TK_SUBSELECT;
            q->ExtraFlags = TX_SQL_SUBSELECT_IN_XQUERY;
            q->IntValue = 1;
            Postfix p = Flwor({q}, {}, {Binding(q)}, Return(Item(Path(q, 0, ".3", 0, 3))));
            // Appended after the FLWOR are a 4, the subselect's FROM list with table t and its
            // SELECT list with column 1, then OP_END. Each Length matches its text: 1 for "t", 4
            // for "name".
            TokenRecord* table = NewToken(TK_IDENTIFIER);
            table->Flags = TF_TABLE;
            table->Descriptor = t_;
            table->Slot = -1;
            table->Text = Keep("t");
            table->Length = 1;
            TokenRecord* column = NewToken(TK_IDENTIFIER);
            column->Descriptor = t_;
            column->Column = 1;
            column->DeclaredType = TK_VARCHAR;
            column->Text = Keep("name");
            column->Length = 4;
            p << 4 << MK_FROM << table << MK_FROM_END << MK_SELECT_LIST << column
              << OP_DEFINE_RESULT_COLUMNS << MK_SELECT_LIST_END << OP_END;
            return p;
        }
        return {};
    }

    TableDescriptor* letCount_ = nullptr;
    TableDescriptor* letNodes_ = nullptr;
    TableDescriptor* temp_ = nullptr;
};

TEST_F(FlworProgramTest, Programs) {
    ExpectGoldenCases(kFlworGolden, "flwor_golden.inc",
                      "The FLWOR program by name (\"> \" lines) and the listing of its threaded program",
                      20, [this](const std::string& name) {
                          // An empty program means the name matched none above, and it reports "no
                          // such program" instead of being built.
                          Postfix p = Program(name);
                          if (p.Words.empty()) return std::string("no such program");
                          return BuildWords(p);
                      });
}

TEST_F(FlworProgramTest, BindingsReturnListsAndPathsFailWithTheirNumber) {
    // Each program is made afresh: a build renumbers the slots of its variables.
    auto counted = [this](int32_t slot) {
        // A LET count variable at the given slot over "1.2" with context 2, typed as an integer
        // and stored in letCount_.
        TokenRecord* n = Variable("n", books_, slot, TF_SOURCE_DOCUMENT | TF_LET_VARIABLE | TF_AGG_COUNT,
                                  "1.2", 2);
        n->DeclaredType = TK_INT;
        n->LetTable = letCount_;
        return n;
    };
    const struct {
        const char* Name;
        std::function<Postfix()> Program;
        int Error;
    } cases[] = {
        {"OR in a binding predicate",
         [&] {
             TokenRecord* b = Books();
             Postfix binding;
             // The binding predicate is (b.4 = 1 OR b.5 = 2); an OR there gives error 540.
             binding << b << Bracket(b, 0) << OP_FILTER_NODES_BY_SUBTREE << Path(b, 0, ".4", 0, 4) << Int(1)
                     << OP_EQ << Path(b, 0, ".5", 0, 5) << Int(2) << OP_EQ << OP_OR << OP_AND;
             return Flwor({b}, {}, {binding}, Return(Item(Path(b, 0, ""))));
         },
         540},
        {"a binding without its variable",
         [&] {
             TokenRecord* b = Books();
             Postfix binding;
             // A binding section with only an operator and no variable token gives error 541.
             binding << OP_AND;
             return Flwor({b}, {}, {binding}, Return(Item(Path(b, 0, ""))));
         },
         541},
        {"256 RETURN items",
         [&] {
             TokenRecord* b = Books();
             Postfix items;
             // 256 RETURN items give error 550.
             for (int i = 0; i < 256; ++i) items << Item(Path(b, 0, ".5", 0, 5));
             return Flwor({b}, {}, {Binding(b)}, Return(items));
         },
         550},
        {"17 alternatives in a variable's path",
         [&] {
             std::string seventeen = "1";
             for (int i = 2; i <= 17; ++i) seventeen += "|" + std::to_string(i);
             // The 544 limit on alternatives also holds for a variable's own path.
             TokenRecord* b = Books(TF_PATH_ALTERNATIVES, seventeen, 1);
             return Flwor({b}, {}, {Binding(b)}, Return(Item(Path(b, 0, ""))));
         },
         544},
        {"nodes bound from a LET value",
         [&] {
             TokenRecord* n = counted(-1);
             TokenRecord* c = Variable("c", books_, -2, TF_SOURCE_OUTER_LEVEL, ".7", 7);
             c->IntValue = -1;
             // c binds nodes from the outer level while the level's other variable is the LET
             // count n, giving error 549.
             return Flwor({c, n}, {}, {Binding(n), Binding(c)}, Return(Item(Path(c, 0, ""))));
         },
         549},
        {"an outer-join comparison in XQuery",
         [&] {
             TokenRecord* b = Books();
             Postfix where;
             where << Path(b, 0, ".4", 0, 4) << Int(1) << OP_EQ_LEFT;
             return Flwor({b}, where, {Binding(b)}, Return(Item(Path(b, 0, ""))));
         },
         548},
        {"a path below a LET value",
         [&] {
             TokenRecord* n = counted(-1);
             Postfix where;
             where << Path(n, 0, ".4", 0, 4) << Int(1) << OP_EQ;
             return Flwor({n}, where, {Binding(n)}, Return(Item(Path(n, 0, ""))));
         },
         250},
    };
    // Each case's program is built from its lambda at this point, so no slot numbering is shared
    // between cases.
    for (const auto& c : cases) EXPECT_EQ(BuildWords(c.Program()), "error " + std::to_string(c.Error)) << c.Name;
}

TEST_F(FlworProgramTest, NodeUpdatesReportWritingTheirTable) {
    TokenRecord* b = Books();
    Postfix clause;
    // The update clause replaces the RETURN list; deleting nodes reports BOOKS and marks the
    // statement as writing.
    clause << MK_XQL_DELETE_NODE << Path(b, 0, "") << MK_XQL_DELETE_NODE_END;
    std::string listing = BuildWords(Flwor({b}, {}, {Binding(b)}, clause));
    EXPECT_NE(listing.find("OP_DELETE_NODES"), std::string::npos) << listing;
    EXPECT_EQ(Tables(), "BOOKS");
    EXPECT_EQ(writeFlag_, 1);
}

// Refusals that no statement text reaches (the parser keeps strings short and REPLACE values
// additive) but a program could carry: a condition as a value, an XML text of a mebibyte.
TEST_F(FlworProgramTest, UpdateGuardsOfTheBuilder) {
    TokenRecord* b = Books();
    Postfix value;
    // The value given to REPLACE is the comparison b.4 > 2, and it gets error 548.
    value << MK_XQL_REPLACE_VALUE << Path(b, 0, ".3", TF_PATH_TEXT) << Path(b, 0, ".4", TF_PATH_NUMBER) << Int(2)
          << OP_GT << OP_EQ << MK_XQL_REPLACE_VALUE_END;
    EXPECT_EQ(BuildWords(Flwor({b}, {}, {Binding(b)}, value)), "error 548");

    TokenRecord* table = NewToken(TK_IDENTIFIER);
    table->Flags = TF_TABLE;
    table->Descriptor = books_;
    // 0xFFFFF is 1048575 characters and builds into an insert; 0x100000 is 1048576, a full
    // mebibyte, and gives error 553.
    for (uint32_t length : {0xFFFFFu, 0x100000u}) {
        TokenRecord* text = Str(std::string(length, 'x'));
        Postfix insert;
        // This program has no FLWOR: a leading 0, then the INSERT INTO section with the text and
        // the table, then OP_END.
        insert << 0 << MK_XQL_INSERT_INTO << text << table << MK_XQL_INSERT_INTO_END << OP_END;
        std::string listing = BuildWords(insert);
        if (length < 0x100000u) {
            EXPECT_NE(listing.find("OP_INSERT_XML_TEXT"), std::string::npos) << listing;
            EXPECT_EQ(Tables(), "BOOKS");
            EXPECT_EQ(writeFlag_, 1);
        } else {
            EXPECT_EQ(listing, "error 553");
        }
    }
}

TEST_F(FlworProgramTest, ReportsItsTablesAndThoseItsSqlSubselectsChange) {
    TokenRecord* a = Variable("a", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
    TokenRecord* s = Variable("s", shelf_, -2, TF_SOURCE_DOCUMENT, "7.8", 8);
    EXPECT_NE(BuildWords(Flwor({s, a}, {}, {Binding(a), Binding(s)}, Return(Item(Path(a, 1, ""))))),
              "error");
    // Tables are reported in the order of the variable list {s, a}, and a read-only program leaves
    // writeFlag_ at 0.
    EXPECT_EQ(Tables(), "SHELF BOOKS");
    EXPECT_EQ(writeFlag_, 0);

    // A RETURN item that is an SQL DELETE: its table is locked for writing with the rest.
    TokenRecord* b = Books();
    TokenRecord* sub = NewToken(TK_SUBSELECT);
    sub->Slot = 1;
    sub->ExtraFlags = TX_SQL_SUBSELECT_IN_XQUERY;
    Postfix p = Flwor({b}, {}, {Binding(b)}, Return(Item(sub)));
    TokenRecord* target = NewToken(TK_IDENTIFIER);
    target->Flags = TF_TABLE;
    target->Descriptor = u_;
    target->Slot = -1;
    // After the FLWOR comes the subselect's own statement, a DELETE on u_; its table is added
    // after BOOKS and makes the statement write.
    p << 4 << MK_DELETE << target << MK_DELETE_END << OP_END;
    std::string listing = BuildWords(p);
    EXPECT_NE(listing.find("OP_DELETE_ALL_ROWS"), std::string::npos) << listing;
    EXPECT_EQ(Tables(), "BOOKS U");
    EXPECT_EQ(writeFlag_, 1);
}

TEST_F(FlworProgramTest, SqlOverAnXmlTableReadsItsColumnsAsStored) {
    // No slot holds a variable, so LEVEL is the stored column: no node mark, no outer join.
    std::string listing = Build("SELECT value FROM books WHERE level + 0 = 1");
    // Neither " xml" nor " outer " may appear in the plain SQL listings.
    EXPECT_EQ(listing.find(" xml"), std::string::npos) << listing;
    EXPECT_NE(listing.find("OP_PUSH ident level BOOKS.0 slot 0"), std::string::npos) << listing;
    // An SQL join of two XML tables on their token columns must build without an outer join.
    listing = Build("SELECT books.value FROM books, shelf WHERE books.token = shelf.token");
    EXPECT_EQ(listing.find(" outer "), std::string::npos) << listing;
}

}  // namespace
}  // namespace qarn::test
