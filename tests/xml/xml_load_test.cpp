// Loading XML text into XML tables: the rows a document gives (order, LEVEL, POSITION, PATH,
// VALUE, node ids) in both stores; what Expat delivers as text; the wrapper element; the
// limits of a document; bad texts, which fail with Expat's error as a number and leave the
// table as it was; what no load reads (external entities); and the fragment feed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "storage/shared_store.h"
#include "util/error_messages.h"
#include "xml/token_array.h"
#include "xml/xml_fixture.h"
#include "xml/xml_load_state.h"
#include "xml/xml_loader.h"

namespace qarn {
namespace {

using test::XmlFixture;

class XmlLoad : public XmlFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(XmlLoad, AnElementWithAnAttributeGivesNameRowsThenTheElementThenItsAttribute) {
    TableDescriptor* table = MakeTable("T", GetParam());
    EXPECT_EQ(Load("T", "<a x=\"1\"/>"), 4);
    EXPECT_EQ(Rows(table),
              "0 2 0 0 x 0 0\n"
              "0 1 0 0 a 0 0\n"
              "1 1 1 1 ~ 0 2\n"
              "1 2 0 1.@2 1 1 1\n");
}

TEST_P(XmlLoad, RowsFollowDocumentOrderWithPositionsAmongSameNamedSiblings) {
    TableDescriptor* table = MakeTable("T", GetParam());
    ASSERT_GT(Load("T", "<r a=\"1\" b=\"2\"><i>x</i><j/><i><k>y</k></i></r>"), 0);
    // Attribute rows follow their element, the last attribute of the start tag first.
    EXPECT_EQ(Rows(table),
              "0 6 0 0 k 0 0\n"
              "0 5 0 0 j 0 0\n"
              "0 4 0 0 i 0 0\n"
              "0 3 0 0 b 0 0\n"
              "0 2 0 0 a 0 0\n"
              "0 1 0 0 r 0 0\n"
              "1 1 1 1 ~ 0 3\n"
              "1 3 0 1.@3 2 1 2\n"
              "1 2 0 1.@2 1 1 1\n"
              "2 4 1 1.4 x 0 4\n"
              "2 5 1 1.5 ~ 0 5\n"
              "2 4 2 1.4 ~ 0 6\n"
              "3 6 1 1.4.6 y 0 7\n");
}

TEST_P(XmlLoad, ValuesAreTheTextBeforeTheFirstChildAsExpatDeliversIt) {
    TableDescriptor* table = MakeTable("T", GetParam());
    ASSERT_GT(Load("T", "<r>  x <item>y</item> z </r>"), 0);
    EXPECT_EQ(Rows(table), "0 2 0 0 item 0 0\n0 1 0 0 r 0 0\n1 1 1 1 x  0 1\n2 2 1 1.2 y 0 2\n");

    struct Case {
        const char* Document;
        const char* Value;
    } cases[] = {
        {"<v>a &amp; b &lt;c&gt; &quot;&apos;</v>", "a & b <c> \"'"},
        {"<v><![CDATA[<x> & ]]>tail</v>", "<x> & tail"},
        {"<v>\xC3\xA9t\xC3\xA9 &#233; &#x4E2D; &#128512;</v>", "\xC3\xA9t\xC3\xA9 \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"<v>one\r\ntwo\rthree</v>", "one\ntwo\nthree"},
        {"<v>\r\n\t  </v>", nullptr},
        {"<!DOCTYPE v [<!ENTITY e \"inner\">]><v>&e;!</v>", "inner!"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "V" + std::to_string(n++);
        TableDescriptor* v = MakeTable(name.c_str(), GetParam());
        ASSERT_GT(Load(name.c_str(), c.Document), 0) << c.Document;
        uint32_t length = 0;
        const char* value = NodeValue(NextCommittedRow(v, FirstCommittedRow(v)), &length);
        if (c.Value == nullptr) EXPECT_EQ(value, nullptr) << c.Document;
        else EXPECT_EQ(std::string(value, length), c.Value) << c.Document;
    }
}

TEST_P(XmlLoad, NothingIsDroppedAtTheOldLimitsOfAttributesAndTexts) {
    TableDescriptor* table = MakeTable("T", GetParam());
    std::string document = "<e";
    for (int i = 0; i < 300; ++i) document += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    std::string text(0x100000 + 77, 'q');
    document += ">" + text + "</e>";
    ASSERT_EQ(Load("T", document), 301 + 301);
    StoredRow* row = FirstCommittedRow(table);
    for (int i = 0; i < 301; ++i) row = NextCommittedRow(table, row);
    uint32_t length = 0;
    NodeValue(row, &length);
    EXPECT_EQ(length, text.size());
    int attributes = 0;
    for (row = NextCommittedRow(table, row); row != nullptr; row = NextCommittedRow(table, row)) ++attributes;
    EXPECT_EQ(attributes, 300);
}

TEST_P(XmlLoad, EachNodeHasItsOwnNameWhereTheShapeOfTheDocumentChanges) {
    // A load takes a child's name for the one that followed the same sibling last time once
    // its bytes agree: here the next name is that one's prefix or its extension, the same
    // name again, or an attribute's where an element's came before.
    TableDescriptor* table = MakeTable("T", GetParam());
    ASSERT_GT(Load("T", "<r><p><a/><ab/></p><p><a/><a/></p><p><a/><abc a=\"1\" ab=\"2\"/></p><p><ab/><a/></p>"
                        "<p><a/><abc ab=\"3\" a=\"4\"/></p><p><a ab=\"5\"/></p></r>"),
              0);
    EXPECT_EQ(test::NodeLines(table), (test::Lines{"1 r[1]", "2 p[1]", "3 a[1]", "3 ab[1]", "2 p[2]", "3 a[1]", "3 a[2]",
                                             "2 p[3]", "3 a[1]", "3 abc[1]", "3 @ab=2", "3 @a=1", "2 p[4]",
                                             "3 ab[1]", "3 a[1]", "2 p[5]", "3 a[1]", "3 abc[1]", "3 @a=4",
                                             "3 @ab=3", "2 p[6]", "3 a[1]", "3 @ab=5"}));
    EXPECT_EQ(test::NodeRuleBreak(table), "");

    // More names than the name cache holds, in the same order under every parent, and then in
    // another: entries the followers name are taken by other names in between.
    TableDescriptor* many = MakeTable("M", GetParam());
    std::string document = "<r>";
    test::Lines expected{"1 r[1]"};
    for (int copy = 0; copy < 3; ++copy) {
        document += "<p>";
        expected.push_back("2 p[" + std::to_string(copy + 1) + "]");
        for (int n = 0; n < 700; ++n) {
            const std::string name = "n" + std::to_string(copy < 2 ? n : 699 - n);
            document += "<" + name + "/>";
            expected.push_back("3 " + name + "[1]");
        }
        document += "</p>";
    }
    ASSERT_GT(Load("M", document + "</r>"), 0);
    EXPECT_EQ(test::NodeLines(many), expected);
    EXPECT_EQ(test::NodeRuleBreak(many), "");
}

TEST_P(XmlLoad, TheWrapperElementGivesNoRowAndItsChildrenMoveUp) {
    TableDescriptor* table = MakeTable("T", GetParam());
    ASSERT_GT(Load("T", "<r><ui4d3ugf878de><c/></ui4d3ugf878de></r>"), 0);
    EXPECT_EQ(Rows(table), "0 2 0 0 c 0 0\n0 1 0 0 r 0 0\n1 1 1 1 ~ 0 1\n2 2 1 1.2 ~ 0 2\n");
}

TEST_P(XmlLoad, NamesFoldToUpperCaseWhenTheInstanceIgnoresTheirCase) {
    TableDescriptor* table = MakeTable("T", GetParam());
    in_->IgnoreCaseOnXMLNodes(1);
    ASSERT_GT(Load("T", "<Item><ITEM/><item/></Item>"), 0);
    EXPECT_EQ(Rows(table), "0 1 0 0 ITEM 0 0\n1 1 1 1 ~ 0 1\n2 1 1 1.1 ~ 0 2\n2 1 2 1.1 ~ 0 3\n");
}

TEST_P(XmlLoad, BadTextsFailWithTheirNumberAndLeaveTheTableAsItWas) {
    TableDescriptor* table = MakeTable("T", GetParam());
    ASSERT_GT(Load("T", "<keep k=\"1\"><old>v</old></keep>"), 0);
    const std::string before = State(table);
    std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    for (char e = 'b'; e <= 'j'; ++e) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(e - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&j;</l>";
    std::string deep;
    for (int i = 0; i < 256; ++i) deep += "<d>";
    for (int i = 0; i < 256; ++i) deep += "</d>";
    std::string longPath = "<p>";
    for (int i = 0; i < 130; ++i) longPath += "<n" + std::to_string(i) + ">";
    // Long texts reach Expat in pieces: a fault past the first piece fails the same way.
    std::string filler;
    for (int i = 0; filler.size() < 80000; ++i) filler += "<f a=\"" + std::to_string(i) + "\">text</f>";
    struct Case {
        std::string Text;
        int Error;
    } cases[] = {
        {"", XmlErrorToCode(XML_ERROR_NO_ELEMENTS)},
        {"<new><a>", XmlErrorToCode(XML_ERROR_NO_ELEMENTS)},
        {"<new><a></b></new>", XmlErrorToCode(XML_ERROR_TAG_MISMATCH)},
        {"<new x=\"1\" x=\"2\"/>", XmlErrorToCode(XML_ERROR_DUPLICATE_ATTRIBUTE)},
        {"<new/><second/>", XmlErrorToCode(XML_ERROR_JUNK_AFTER_DOC_ELEMENT)},
        {"<new>&nothing;</new>", XmlErrorToCode(XML_ERROR_UNDEFINED_ENTITY)},
        {"<new>&#0;</new>", XmlErrorToCode(XML_ERROR_BAD_CHAR_REF)},
        {"<new><![CDATA[x</new>", XmlErrorToCode(XML_ERROR_UNCLOSED_CDATA_SECTION)},
        {laughs, 1027},
        {deep, 1041},
        {longPath, 1041},
        {"<new>" + filler + "<a></b></new>", XmlErrorToCode(XML_ERROR_TAG_MISMATCH)},
        {"<new>" + filler + "<a>", XmlErrorToCode(XML_ERROR_NO_ELEMENTS)},
        {"<new>" + filler + "<![CDATA[x</new>", XmlErrorToCode(XML_ERROR_UNCLOSED_CDATA_SECTION)},
        {"<new>" + filler + "</new>" + filler, XmlErrorToCode(XML_ERROR_JUNK_AFTER_DOC_ELEMENT)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load("T", c.Text), -c.Error) << c.Text.substr(0, 40);
        EXPECT_EQ(State(table), before) << c.Text.substr(0, 40);
    }
    // The table takes loads again, numbering on from where it was.
    ASSERT_GT(Load("T", "<keep/>"), 0);
    EXPECT_NE(State(table), before);
}

TEST_P(XmlLoad, TheDeepestDocumentWhosePathsTheIndexHoldsLoads) {
    TableDescriptor* table = MakeTable("T", GetParam());
    // A PATH key is the table's identity, ".M3." and the PATH; names of one digit add two
    // characters a level.
    const size_t limit = 255 - std::strlen(table->TableIdText) - 4;
    const size_t depth = (limit + 1) / 2;
    auto nested = [](size_t levels) {
        std::string text;
        for (size_t i = 0; i < levels; ++i) text += "<d>";
        for (size_t i = 0; i < levels; ++i) text += "</d>";
        return text;
    };
    EXPECT_EQ(Load("T", nested(depth + 1)), -1041);
    EXPECT_EQ(Load("T", nested(depth)), static_cast<int64_t>(depth + 1));
    EXPECT_EQ(NodeLevel(StoreOf(table).RowAt(table->Committed.Last)), static_cast<int64_t>(depth));
}

// Every node row of a load is in the chains of its TOKEN and PATH keys exactly as adding the
// keys row by row puts it, over more names and paths than the load remembers the keys of, and
// for a second load into a table whose keys exist.
TEST_P(XmlLoad, TheKeysOfALoadAreThoseOfTheRowsOneByOne) {
    TableDescriptor* table = MakeTable("T", GetParam());
    auto document = [](int names, int copies) {
        std::string text = "<doc>";
        for (int copy = 0; copy < copies; ++copy)
            for (int n = 0; n < names; ++n) {
                const std::string name = "e" + std::to_string(n);
                text += "<" + name + " a=\"1\"><x>" + std::to_string(copy) + "</x><" + name + "/></" + name + ">";
            }
        return text + "</doc>";
    };
    ASSERT_GT(Load("T", document(1500, 2)), 0);
    ASSERT_GT(Load("T", document(40, 3)), 0);
    const std::map<std::string, std::string> loaded = test::NodeKeyChains(table);
    EXPECT_EQ(loaded, test::NodeKeyChainsRebuilt(table));
}

// A load that fails after many rows, whose keys went into chains the table had and into new
// ones, over more paths than the load remembers the ends of: the table keeps its keys as they
// were, none reaching a row taken out, the heaps get every byte back, and the next load keys
// its rows as adding them one by one does.
TEST_P(XmlLoad, ALoadThatFailsLateTakesItsKeysAndBytesOut) {
    TableDescriptor* table = MakeTable("T", GetParam());
    // Names e<first>.. e<first+names-1>, each with an attribute, a child and a nested copy.
    auto body = [](int first, int names) {
        std::string text;
        for (int n = first; n < first + names; ++n) {
            const std::string name = "e" + std::to_string(n);
            text += "<" + name + " a=\"" + std::to_string(n) + "\"><x>v</x><" + name + "><y b=\"1\"/></" + name + "></" +
                    name + ">";
        }
        return text;
    };
    ASSERT_GT(Load("T", "<doc>" + body(0, 600) + "</doc>"), 0);
    const std::string before = State(table);
    const std::map<std::string, std::string> keys = test::NodeKeyChains(table);
    auto bytes = [&]() {
        uint32_t peak = 0, held = 0, local = 0, shared = 0;
        GetLocalStoreUsage(&peak, &held, &local);
        if (GetParam()) GetSharedHeapUsage(&peak, &held, &shared);
        return std::to_string(local + TheLocalStore.Heap.State.MappedBytes) + " " + std::to_string(shared);
    };
    std::string deep = "<doc>" + body(300, 900);
    for (int i = 0; i < 140; ++i) deep += "<n" + std::to_string(i) + ">";
    const struct {
        std::string Text;
        int Error;
    } cases[] = {
        {"<doc>" + body(300, 900) + "<a></b></doc>", XmlErrorToCode(XML_ERROR_TAG_MISMATCH)},
        {"<doc>" + body(300, 900), XmlErrorToCode(XML_ERROR_NO_ELEMENTS)},
        {deep, 1041},
    };
    for (const auto& c : cases) {
        // Twice: the first may leave room that the store keeps for its next rows; the second
        // finds it and must give all its own bytes back.
        EXPECT_EQ(Load("T", c.Text), -c.Error);
        const std::string held = bytes();
        EXPECT_EQ(Load("T", c.Text), -c.Error);
        EXPECT_EQ(bytes(), held) << c.Error;
        EXPECT_EQ(State(table), before) << c.Error;
        EXPECT_EQ(test::NodeKeyChains(table), keys) << c.Error;
    }
    ASSERT_GT(Load("T", "<doc>" + body(500, 700) + "</doc>"), 0);
    const std::map<std::string, std::string> loaded = test::NodeKeyChains(table);
    EXPECT_EQ(loaded, test::NodeKeyChainsRebuilt(table));
}

TEST_P(XmlLoad, NoExternalEntityOrDocumentTypeIsRead) {
    TableDescriptor* table = MakeTable("T", GetParam());
    const std::string secret = File("secret.txt");
    test::WriteWholeFile(secret, "SECRET");
    const std::string document = "<!DOCTYPE v SYSTEM \"" + File("v.dtd") + "\" [<!ENTITY e SYSTEM \"" + secret +
                                 "\">]><v>&e;</v>";
    test::WriteWholeFile(File("v.dtd"), "<!ENTITY e \"FROM DTD\">");
    ASSERT_GT(Load("T", document), 0);
    EXPECT_EQ(Rows(table).find("SECRET"), std::string::npos);
    EXPECT_EQ(Rows(table).find("FROM DTD"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, XmlLoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

TEST_F(XmlFixture, ImportsCheckTheirArgumentsAndRefuseTransactions) {
    MakeTable("T");
    ASSERT_EQ(in_->ExecSql("CREATE TABLE S (n INT)"), 1);
    struct Case {
        const char* Table;
        const char* Text;
        int Error;
    } cases[] = {
        {nullptr, "<a/>", 48}, {"T", nullptr, 86}, {"NONE", "<a/>", 51}, {"S", "<a/>", 89},
        {"QSYS_TABLE_INFO", "<a/>", 821},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_->ImportFromMemoryX(c.Table, c.Text), 0);
        EXPECT_EQ(in_->GetLastErrorNumber(), c.Error);
    }
    const struct {
        const char* Table;
        const char* File;
        int Error;
    } files[] = {{nullptr, "x", 48}, {"T", nullptr, 49}, {"NONE", "x", 51}, {"S", "x", 84}};
    for (const auto& c : files) {
        EXPECT_EQ(in_->ImportX(c.Table, c.File), 0);
        EXPECT_EQ(in_->GetLastErrorNumber(), c.Error);
    }
    ASSERT_EQ(in_->BeginTransaction(), 1);
    EXPECT_EQ(Load("T", "<a/>"), -73);
    EXPECT_EQ(in_->ImportX("T", File("a.xml").c_str()), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 73);
    in_->Rollback();
    EXPECT_EQ(Load("T", "<a/>"), 2);
}

TEST_F(XmlFixture, ALoadKeepsTheTablesPersistentFlagAsItFoundIt) {
    TableDescriptor* persistent = MakeTable("P");
    int error = 0;
    TableDescriptor* document = CreateXmlTableByName(0, "D", 0, 0, &error);
    ASSERT_NE(document, nullptr);
    ASSERT_GT(Load("P", "<a/>"), 0);
    ASSERT_GT(Load("D", "<a/>"), 0);
    EXPECT_NE(persistent->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
    EXPECT_EQ(document->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
    // Names interned by a load are permanent.
    EXPECT_EQ(Rows(persistent), "0 1 0 0 a 0 0\n1 1 1 1 ~ 0 1\n");
}


// The steps the loaders of subselects and node updates take: several fragments inside the
// wrapper element, one parser reset for each feed. A loader needs no interpreter: the parser
// hands it its own events.
TEST_F(XmlFixture, TheFragmentFeedLoadsFragmentsAndAFailedFeedLeavesNothing) {
    TableDescriptor* table = MakeTable("T");
    XmlLoader loader{};
    TokenArraySet names{};
    loader.Names = &names;
    auto feed = [&](std::vector<std::string> fragments) {
        bool ok = loader.Begin(table, false) && loader.ParserSetUp() &&
                  loader.Feed(kXmlWrapperOpen, sizeof kXmlWrapperOpen - 1, false);
        for (const std::string& fragment : fragments) ok = ok && loader.Feed(fragment.data(), fragment.size(), false);
        ok = ok && loader.Feed(kXmlWrapperClose, sizeof kXmlWrapperClose - 1, true);
        loader.End(!ok);
        EXPECT_EQ(ok, loader.Error == 0);
        return loader.Error;
    };
    ASSERT_EQ(CurrentInterpreter, nullptr);
    EXPECT_EQ(feed({"<a>1</a>", "<b/><a>2</a>"}), 0u);
    EXPECT_EQ(Rows(table),
              "0 2 0 0 b 0 0\n0 1 0 0 a 0 0\n1 1 1 1 1 0 1\n1 2 1 2 ~ 0 2\n1 1 2 1 2 0 3\n");
    const std::string before = State(table);
    uint32_t error = 0;
    ASSERT_NE(names.Get(table, &error), nullptr);
    struct Case {
        std::vector<std::string> Fragments;
        int Error;
    } cases[] = {
        {{"<c/>", "<d>"}, XmlErrorToCode(XML_ERROR_TAG_MISMATCH)},
        // A fragment that closes the wrapper makes what follows it junk, never a new document.
        {{"<c/></ui4d3ugf878de><e/>"}, XmlErrorToCode(XML_ERROR_JUNK_AFTER_DOC_ELEMENT)},
        {{"<c a='1' a='2'/>"}, XmlErrorToCode(XML_ERROR_DUPLICATE_ATTRIBUTE)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feed(c.Fragments), static_cast<uint32_t>(c.Error)) << c.Fragments[0];
        EXPECT_EQ(State(table), before) << c.Fragments[0];
        // The names a failed load took back may stand in an array of the table: none is kept.
        EXPECT_EQ(names.Held, 0u) << c.Fragments[0];
    }
    loader.DiscardPositionCounters();
}

}  // namespace
}  // namespace qarn
