// Loading XML files: the order of file operands and of wildcard matches, directories among
// the matches, load filters and the POSITION numbering of their matches, how a name splits
// into file and filter on each build, documents across the read chunk, and the failures of a
// load (missing, unreadable or bad files), which leave the table as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "util/error_messages.h"
#include "xml/xml_fixture.h"
#include "xml/xml_load_state.h"

namespace qarn {
namespace {

using test::WriteWholeFile;

class XmlFiles : public test::XmlFixture {
protected:
    int64_t ImportFile(const char* table, const std::string& name) {
        int32_t count = in_->ImportX(table, name.c_str());
        int32_t error = in_->GetLastErrorNumber();
        return error != 0 ? -error : count;
    }
    // NAME:POSITION of every top-level element row, in table order.
    static std::string TopElements(const TableDescriptor* table) {
        std::string text;
        for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
            if (NodeLevel(row) != 1 || NodeIsAttribute(row)) continue;
            uint32_t length = 0;
            const char* value = NodeValue(row, &length);
            text += (value == nullptr ? std::string("~") : std::string(value, length)) + ":" +
                    std::to_string(NodePosition(row)) + " ";
        }
        return text;
    }
};

TEST_F(XmlFiles, TheOperandPushedLastLoadsFirstAndTopElementsNumberOnAcrossFiles) {
    TableDescriptor* table = MakeTable("T");
    WriteWholeFile(File("a.xml"), "<doc>a</doc>");
    WriteWholeFile(File("b.xml"), "<doc>b</doc>");
    const std::string aName = File("a.xml"), bName = File("b.xml"), missingName = File("none.xml");
    TokenRecord a = StringOperand(aName), b = StringOperand(bName);
    TokenRecord target = TableOperand(table);
    EXPECT_EQ(RunHandler(OP_LOAD_XML_FILES, {&a, &b, &target}), 0u);
    EXPECT_EQ(TopElements(table), "b:1 a:2 ");

    // A later operand that names no file takes the whole load back out.
    const std::string before = State(table);
    TokenRecord missing = StringOperand(missingName);
    EXPECT_EQ(RunHandler(OP_LOAD_XML_FILES, {&missing, &a, &target}), ERR_XML_FILE_NOT_FOUND);
    EXPECT_EQ(State(table), before);
}

TEST_F(XmlFiles, WildcardsMatchFilesOnlyAndLinuxTakesThemInByteOrder) {
    TableDescriptor* table = MakeTable("T");
#ifdef _WIN32
    // Windows file names are one name whatever their case.
    const char* names[] = {"b.xml", "a.xml", "ab.xml"};
#else
    const char* names[] = {"b.xml", "a.xml", "B.xml", "ab.xml"};
#endif
    for (const char* name : names) {
        std::string stem(name, std::strlen(name) - 4);
        WriteWholeFile(File(name), "<f>" + stem + "</f>");
    }
    WriteWholeFile(File("c.txt"), "<f>c</f>");
    std::filesystem::create_directories(dir_ / "d.xml");
    EXPECT_GT(ImportFile("T", File("?.xml")), 0);
#ifdef _WIN32
    // In the order the directory search gives them.
    std::set<std::string> seen;
    for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row)) {
        uint32_t length = 0;
        if (const char* value = NodeValue(row, &length); value != nullptr && NodeLevel(row) == 1)
            seen.insert(std::string(value, length));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
#else
    EXPECT_EQ(TopElements(table), "B:1 a:2 b:3 ");
    EXPECT_GT(ImportFile("T", File("a*")), 0);
    EXPECT_EQ(TopElements(table), "B:1 a:2 b:3 a:1 ab:2 ");
#endif
    EXPECT_EQ(ImportFile("T", File("*.none")), -static_cast<int64_t>(ERR_XML_FILE_NOT_FOUND));
    EXPECT_EQ(ImportFile("T", File("d.xml")), -static_cast<int64_t>(ERR_XML_FILE_NOT_FOUND));
}

TEST_F(XmlFiles, FiltersLoadTheirMatchesAsTopElements) {
    WriteWholeFile(File("x.xml"),
                   "<list><item>1</item><x><item>in x</item><y/></x><item>2<item>inner</item></item>"
                   "<other><item>no</item></other></list>");
    struct Case {
        const char* Filter;
        const char* Tops;
    } cases[] = {
        // Matches count among the children of their parent; other elements' ends restart nothing.
        {"/list/item", "1:1 2:2 "},
        {"//item", "1:1 in x:2 2:3 no:4 "},
        {"/list/x/item", "in x:1 "},
        {"/list", "~:1 "},
        {"/item", ""},
        {"/list/it", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "T" + std::to_string(n++);
        TableDescriptor* table = MakeTable(name.c_str());
        EXPECT_GE(ImportFile(name.c_str(), File("x.xml") + c.Filter), 0) << c.Filter;
        EXPECT_EQ(TopElements(table), c.Tops) << c.Filter;
    }
    // A match keeps its subtree, a nested match included, one level per level.
    TableDescriptor* table = MakeTable("NESTED");
    ASSERT_GT(ImportFile("NESTED", File("x.xml") + "//item"), 0);
    std::string levels;
    for (StoredRow* row = FirstCommittedRow(table); row != nullptr; row = NextCommittedRow(table, row))
        if (NodeLevel(row) != 0) levels += std::to_string(NodeLevel(row));
    EXPECT_EQ(levels, "11121");
    // Matches under two parents of the filter's parent path number from 1 under each.
    WriteWholeFile(File("two.xml"), "<r><l><i>a</i><i>b</i></l><l><z/><i>c</i></l></r>");
    TableDescriptor* two = MakeTable("TWO");
    ASSERT_GT(ImportFile("TWO", File("two.xml") + "/r/l/i"), 0);
    EXPECT_EQ(TopElements(two), "a:1 b:2 c:1 ");
    // A filter of single slashes holds no more than a PATH does; a longer one loads nothing.
    TableDescriptor* longest = MakeTable("LONGEST");
    EXPECT_EQ(ImportFile("LONGEST", File("x.xml") + "/list/" + std::string(249, 'i')), 0);
    TableDescriptor* tooLong = MakeTable("TOOLONG");
    EXPECT_EQ(ImportFile("TOOLONG", File("x.xml") + "/list/" + std::string(250, 'i')),
              -static_cast<int64_t>(ERR_XML_MATCH_PATH_TOO_LONG));
    EXPECT_EQ(State(tooLong), State(longest));
}

#ifndef _WIN32
TEST_F(XmlFiles, OnLinuxTheFilePartIsTheLongestPrefixThatNamesAFile) {
    std::filesystem::create_directories(dir_ / "d.xml");
    WriteWholeFile(File("d.xml/x.xml"), "<list><item>deep</item></list>");
    WriteWholeFile(File("x.xml"), "<list><item>top</item></list>");
    struct Case {
        std::string Name;
        int64_t Result;   // rows, or minus the error
        const char* Tops;
    } cases[] = {
        {File("d.xml/x.xml"), 4, "~:1 "},
        {File("d.xml/x.xml/list/item"), 2, "deep:1 "},
        {File("x.xml//item"), 2, "top:1 "},
        {File("*.xml/list/item"), 2, "top:1 "},
        {File("d.xml"), -1001, ""},
        {File("d.xml/none.xml/list"), -1001, ""},
        {File("none/x.xml"), -1001, ""},
        {"", -1001, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "T" + std::to_string(n++);
        TableDescriptor* table = MakeTable(name.c_str());
        EXPECT_EQ(ImportFile(name.c_str(), c.Name), c.Result) << c.Name;
        EXPECT_EQ(TopElements(table), c.Tops) << c.Name;
    }
}

TEST_F(XmlFiles, AFileThatCannotBeReadFailsTheLoad) {
    TableDescriptor* table = MakeTable("T");
    ASSERT_GT(Load("T", "<a/>"), 0);
    const std::string before = State(table);
    // The kernel's view of a process's memory is a regular file whose first page reads fail.
    EXPECT_EQ(ImportFile("T", "/proc/self/mem"), -static_cast<int64_t>(ERR_XML_FILE_NOT_READ));
    EXPECT_EQ(State(table), before);
}
#endif

TEST_F(XmlFiles, DocumentsLoadAcrossTheReadChunkAndEmptyFilesAddNothing) {
    TableDescriptor* table = MakeTable("T");
    // Exactly one chunk, the last element left open: Expat's unclosed document.
    std::string open = "<r>" + std::string(kXmlReadChunk - 3, 'x');
    ASSERT_EQ(open.size(), kXmlReadChunk);
    WriteWholeFile(File("open.xml"), open);
    EXPECT_EQ(ImportFile("T", File("open.xml")), -XmlErrorToCode(XML_ERROR_NO_ELEMENTS));
    EXPECT_EQ(State(table), "names 0 nodes 0 count 0");
    // One chunk and a closed document, then two and a half chunks.
    WriteWholeFile(File("whole.xml"), "<r>" + std::string(kXmlReadChunk - 7, 'y') + "</r>");
    EXPECT_EQ(ImportFile("T", File("whole.xml")), 2);
    std::string big = "<r>" + std::string(kXmlReadChunk * 5 / 2, 'z') + "<c/></r>";
    WriteWholeFile(File("big.xml"), big);
    EXPECT_EQ(ImportFile("T", File("big.xml")), 5);
    uint32_t length = 0;
    StoredRow* last = StoreOf(table).RowAt(table->Committed.Last);
    NodeValue(PrevRow(table, last), &length);
    EXPECT_EQ(length, kXmlReadChunk * 5 / 2);
    WriteWholeFile(File("empty.xml"), "");
    EXPECT_EQ(ImportFile("T", File("empty.xml")), 5);
    // A bad file among good ones: nothing of the load stays.
    WriteWholeFile(File("m1.xml"), "<m>1</m>");
    WriteWholeFile(File("m2.xml"), "<m>2</n>");
    const std::string before = State(table);
    EXPECT_EQ(ImportFile("T", File("m?.xml")), -XmlErrorToCode(XML_ERROR_TAG_MISMATCH));
    EXPECT_EQ(State(table), before);
}

}  // namespace
}  // namespace qarn
