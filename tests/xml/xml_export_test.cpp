// Writing XML tables: the file and string forms of each XmlFormat byte for byte (golden
// cases), appending, the ISO-8859-1 file form and its names, round trips through a file,
// tables of names only, and the failures of an export (before the file opens, and while it
// is written); serialisation of a cursor of XML texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "golden_cases.h"
#include "util/error_list.h"
#include "xml/xml_fixture.h"
#include "xml/xml_load_state.h"

namespace qarn {
namespace {

const char kExportGolden[] =
#include "xml/export_golden.inc"
#include "storage/table_access.h"
    ;

// Bytes as the golden file shows them: TAB, CR and bytes past ASCII escaped, a line after
// every LF.
std::string Visible(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\t') text += "\\t";
        else if (c == '\r') text += "\\r";
        else if (c == '\n') text += "\\n\n";
        else if (c >= 0x80 || c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    // The case's lines: golden cases hold no empty line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

class XmlExport : public test::XmlFixture {
protected:
    int64_t ExportFile(const char* table, const std::string& name, int append = 0) {
        int32_t count = in_->ExportX(table, name.c_str(), append);
        int32_t error = in_->GetLastErrorNumber();
        return error != 0 ? -error : count;
    }
};

// A case: the XmlFormat, optionally "append", then documents loaded one after another,
// separated by "|". It gives the file form, then the string form.
TEST_F(XmlExport, FileAndStringFormsAreWrittenByteForByte) {
    int n = 0;
    test::ExpectGoldenCases(kExportGolden, "export_golden.inc", "XML exports: file form, then string form", 10,
                            [&](const std::string& input) {
        const std::string name = "G" + std::to_string(n++);
        MakeTable(name.c_str());
        size_t at = input.find(' ');
        in_->SetXmlFormat(std::stoi(input.substr(0, at)));
        std::string documents = input.substr(at + 1);
        bool append = documents.rfind("append ", 0) == 0;
        if (append) documents = documents.substr(7);
        for (size_t from = 0;;) {
            size_t bar = documents.find('|', from);
            EXPECT_GT(Load(name.c_str(), documents.substr(from, bar - from)), 0) << input;
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        const std::string file = File(name + ".xml");
        EXPECT_GT(ExportFile(name.c_str(), file), 0) << input;
        if (append) {
            EXPECT_GT(ExportFile(name.c_str(), file, 1), 0) << input;
        }
        return "file:\n" + Visible(test::ReadWholeFile(file)) + "string:\n" + Visible(Text(name.c_str()));
    });
}

TEST_F(XmlExport, AFileRoundTripKeepsEntitiesCdataAndCharactersOfAnyRange) {
    MakeTable("A");
    TableDescriptor* back = MakeTable("B");
    in_->SetXmlFormat(2);
    const std::string document =
        "<r q=\"&quot;&apos;&lt;&gt;&amp;&#9;&#10;&#13;\">"
        "<t>tab&#9;lf&#10;cr&#13;end</t>"
        "<c><![CDATA[<not> & markup]]></c>"
        "<u>\xC3\xA9\xC3\xBF \xC4\x80 \xE4\xB8\xAD \xF0\x9F\x98\x80 &#x7F;</u>"
        "<n\xC3\xA9 \xC3\xA0=\"\xC3\xBC\"/>"
        "</r>";
    ASSERT_GT(Load("A", document), 0);
    const std::string file = File("a.xml");
    ASSERT_GT(ExportFile("A", file), 0);
    // U+0080 to U+00FF are single bytes in the file, higher characters references.
    const std::string saved = test::ReadWholeFile(file);
    EXPECT_NE(saved.find("\xE9\xFF &#256; &#20013; &#128512;"), std::string::npos);
    EXPECT_NE(saved.find("<n\xE9 \xE0=\"\xFC\">"), std::string::npos);
    ASSERT_GT(in_->ImportX("B", file.c_str()), 0);
    EXPECT_EQ(Text("B"), Text("A"));
    EXPECT_EQ(Rows(back), Rows(FindTableByName("A", 0)));
}

TEST_F(XmlExport, ANameTheFileFormCannotHoldFailsBeforeTheFileOpens) {
    MakeTable("T");
    ASSERT_GT(Load("T", "<\xE4\xB8\xAD>x</\xE4\xB8\xAD>"), 0);
    const std::string file = File("t.xml");
    EXPECT_EQ(ExportFile("T", file), -static_cast<int64_t>(ERR_XML_NAME_NOT_LATIN1));
    EXPECT_FALSE(std::filesystem::exists(file));
    // The string form and the unescaped file form carry UTF-8 as it is.
    EXPECT_EQ(Text("T"), "<\xE4\xB8\xAD>x</\xE4\xB8\xAD>");
    in_->SetXmlFormat(0);
    EXPECT_EQ(ExportFile("T", file), 2);
    EXPECT_EQ(test::ReadWholeFile(file), "<\xE4\xB8\xAD>x</\xE4\xB8\xAD>\r\n");
}

TEST_F(XmlExport, TablesOfNamesOnlyGiveEmptyTextsAndEmptyTablesFail) {
    TableDescriptor* table = MakeTable("T");
    const std::string file = File("t.xml");
    EXPECT_EQ(ExportFile("T", file), -static_cast<int64_t>(ERR_XML_EXPORT_EMPTY));
    EXPECT_EQ(Text("T"), "error 1028");
    int error = 0;
    ASSERT_NE(InternNodeName(table, "only", in_->XmlNodesIgnoreCase != 0, &error), 0u);
    test::WriteWholeFile(file, "old");
    EXPECT_EQ(ExportFile("T", file), 1);
    EXPECT_EQ(test::ReadWholeFile(file), "");
    uint32_t length = 99;
    const char* text = in_->ExportToMemoryX("T", &length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(in_->GetLastErrorNumber(), 0);
}

// A blob of an SQL row made into nodes may hold a zero byte. The escaped string form writes
// such a value up to that byte, as RETURN does, never bytes past what it escaped; the other
// forms write the bytes as stored. RETURN gives the node the export's text in every form.
TEST_F(XmlExport, AZeroByteEndsAValueOnlyInTheEscapedStringForm) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE k (v BLOB)"), 1) << in_->ErrorNumber;
    const std::string zero(1, '\0'), blob = "a" + zero + "<b";
    std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
    values[0] = ColumnValue{blob.data(), static_cast<uint32_t>(blob.size()), 0};
    int error = 0;
    ASSERT_NE(InsertRow(FindTableByName("K", 0), in_->TransactionActive != 0, values.data(), &error), nullptr) << error;
    MakeTable("D");
    ASSERT_EQ(in_->ExecXql("insert (select v from k) into D"), 1) << in_->ErrorNumber;
    struct Case {
        int32_t Format;
        std::string Text;
    };
    const Case cases[] = {
        {2, "<K><v>a</v></K>"},
        {0, "<K><v>" + blob + "</v></K>"},
    };
    for (const Case& c : cases) {
        in_->SetXmlFormat(c.Format);
        EXPECT_EQ(Text("D"), c.Text) << c.Format;
        ASSERT_EQ(in_->ExecXql("for $x in D/K return $x"), 1) << in_->ErrorNumber;
        ASSERT_NE(in_->First(), 0u);
        uint32_t length = 0;
        const char* text = in_->GetCharVal(1, &length);
        EXPECT_EQ(std::string(text, length), c.Text) << c.Format;
    }
    const std::string file = File("k.xml");
    in_->SetXmlFormat(2);
    EXPECT_GT(ExportFile("D", file), 0);
    EXPECT_EQ(test::ReadWholeFile(file),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<K>\r\n\t<v>a" + zero + "&lt;b</v>\r\n</K>\r\n");
}

TEST_F(XmlExport, ExportsCheckTheirArgumentsAndTheTablesKind) {
    MakeTable("T");
    ASSERT_GT(Load("T", "<a/>"), 0);
    ASSERT_EQ(in_->ExecSql("CREATE TABLE S (n INT)"), 1);
    const struct {
        const char* Table;
        const char* File;
        int Error;
    } files[] = {{nullptr, "x", 52}, {"T", nullptr, 53}, {"NONE", "x", 54}, {"S", "x", 85}};
    for (const auto& c : files) {
        EXPECT_EQ(in_->ExportX(c.Table, c.File, 0), 0);
        EXPECT_EQ(in_->GetLastErrorNumber(), c.Error);
    }
    const struct {
        const char* Table;
        int Error;
    } memory[] = {{nullptr, 52}, {"NONE", 54}, {"S", 90}};
    for (const auto& c : memory) {
        uint32_t length = 7;
        EXPECT_EQ(in_->ExportToMemoryX(c.Table, &length), nullptr);
        EXPECT_EQ(in_->GetLastErrorNumber(), c.Error);
    }
    // The handlers themselves refuse a table of another kind.
    TableDescriptor* sql = FindTableByName("S", 0);
    ASSERT_EQ(in_->ExecSql("INSERT INTO S VALUES (1)"), 1);
    TokenRecord target = TableOperand(sql);
    EXPECT_EQ(RunHandler(OP_XML_TO_STRING, {&target}), ERR_XML_EXPORT_NOT_XML);
    // Exports read inside a transaction too; a length pointer is optional.
    ASSERT_EQ(in_->BeginTransaction(), 1);
    EXPECT_STREQ(in_->ExportToMemoryX("T", nullptr), "<a></a>");
    in_->Rollback();
}

#ifndef _WIN32
TEST_F(XmlExport, AFileThatCannotBeWrittenWholeFailsTheExport) {
    MakeTable("T");
    ASSERT_GT(Load("T", "<a>" + std::string(100000, 'x') + "</a>"), 0);
    EXPECT_EQ(ExportFile("T", "/dev/full"), -55);
    EXPECT_EQ(ExportFile("T", File("none/t.xml")), -55);
}
#endif

TEST_F(XmlExport, SerializeJoinsTheTextsOfTheRowsAfterTheCurrentOne) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE S (n INT, x VARCHAR(20))"), 1);
    ASSERT_EQ(in_->ExecSql("INSERT INTO S VALUES (1, '<a/>')"), 1);
    ASSERT_EQ(in_->ExecSql("INSERT INTO S VALUES (2, '<b/>')"), 1);
    uint32_t length = 99;
    // Without a cursor: the empty text, and no error.
    EXPECT_STREQ(in_->Serialize(&length, 0, "r"), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(in_->GetLastErrorNumber(), 0);
    ASSERT_EQ(in_->ExecSql("SELECT LEFT(x, 20) FROM S"), 1);
    EXPECT_STREQ(in_->Serialize(&length, 0, "r"), "<r><a/><b/></r>");
    EXPECT_EQ(length, 15u);
    // The walk leaves no current row, so the next one starts at the first row again.
    EXPECT_STREQ(in_->Serialize(&length, 1, nullptr), "<a/><b/>");
    EXPECT_EQ(length, 8u);
    EXPECT_STREQ(in_->Serialize(nullptr, 0, ""), "<a/><b/>");
    ASSERT_NE(in_->First(), 0);
    EXPECT_STREQ(in_->Serialize(&length, 0, nullptr), "<b/>");
    EXPECT_STREQ(in_->Serialize(&length, 2, nullptr), "");
    EXPECT_EQ(in_->GetLastErrorNumber(), 77);
    // Stored fields and numbers are no XML texts.
    ASSERT_EQ(in_->ExecSql("SELECT LEFT(x, 20), n + 0 FROM S"), 1);
    EXPECT_STREQ(in_->Serialize(&length, 0, nullptr), "");
    EXPECT_EQ(in_->GetLastErrorNumber(), 78);
    EXPECT_STREQ(in_->Serialize(&length, 1, nullptr), "<a/><b/>");
    ASSERT_EQ(in_->ExecSql("SELECT x FROM S"), 1);
    EXPECT_STREQ(in_->Serialize(&length, 1, nullptr), "");
    EXPECT_EQ(in_->GetLastErrorNumber(), 78);
    // A cursor of no rows gives the empty text.
    ASSERT_EQ(in_->ExecSql("SELECT LEFT(x, 20) FROM S WHERE n > 5"), 1);
    EXPECT_STREQ(in_->Serialize(&length, 0, "r"), "");
    EXPECT_EQ(in_->GetLastErrorNumber(), 0);
}

}  // namespace
}  // namespace qarn
