// Statements over a file named by document(), beside the same file imported by QARN_ImportX
// into an XML table of each store: the leading steps that all paths of the file share load
// as its filter, and each path goes on from the last of them, so both give the same rows.
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// The books stand on two shelves, so their positions start again on the second.
constexpr const char* kLibrary =
    "<lib><shelf><book id=\"1\"><title>A</title></book></shelf>"
    "<shelf><book id=\"2\"><title>B</title></book><book id=\"3\"><title>C</title></book></shelf>"
    "<author>Z</author></lib>";

class DocumentPaths : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        dir_ = std::filesystem::path(::testing::TempDir()) / ("docpaths" + suffix_ + (GetParam() ? "s" : "l"));
        std::filesystem::create_directories(dir_);
        file_ = (dir_ / "lib.xml").string();
        std::ofstream(file_, std::ios::binary) << kLibrary;
        const std::string create = GetParam() ? "CREATE TABLE SHARED lib" : "CREATE TABLE lib";
        ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
        ASSERT_GT(QARN_ImportX(h, "lib", file_.c_str()), 0) << QARN_GetLastErrorNumber(h);
    }
    void TearDown() override {
        if (GetParam()) QARN_ExecXql(h, "DROP TABLE lib");
        XqueryHost::TearDown();
        std::filesystem::remove_all(dir_);
    }

    // The statement with each "%" made the document, and, when it names the file alone, the
    // same statement over the imported table: both must give these rows.
    std::string OverBoth(const std::string& xql, const std::string& name = "") {
        auto with = [&](const std::string& source) {
            std::string s = xql;
            for (size_t at = s.find('%'); at != std::string::npos; at = s.find('%', at + source.size()))
                s.replace(at, 1, source);
            return s;
        };
        const std::string overFile = Run(with("document('" + file_ + name + "')"));
        if (name.empty()) {
            EXPECT_EQ(Run(with("lib")), overFile) << xql;
        }
        return overFile;
    }

    std::filesystem::path dir_;
    std::string file_;
};

TEST_P(DocumentPaths, LeadingStepsLoadAsTheFilter) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // One, two and three steps go into the filter; what follows them stays the path's.
        {"for $l in %/lib return $l/author/text()", "5\nZ"},
        {"for $a in %/lib/author return $a/text()", "5\nZ"},
        {"for $b in %/lib/shelf/book return $b/title/text(), $b/position()", "5,3\nA|1\nB|1\nC|2"},
        {"for $t in %/lib/shelf/book/title return $t/text()", "5\nA\nB\nC"},
        // Two paths of one file share the steps both begin with.
        {"for $b in %/lib/shelf/book, $a in %/lib/author where $b/@id = 3 return $b/title/text(), $a/text()",
         "5,5\nC|Z"},
        {"for $b in %/lib/shelf/book where $b/title = 'B' return $b/@id/text()", "5\n2"},
        {"for $s in %/lib/shelf return {count($s/book)}", "3\n1\n2"},
        // A step with a predicate, and "//", end what moves.
        {"for $b in %/lib/shelf/book[2] return $b/title/text()", "5\nC"},
        {"for $s in %/lib/shelf[2]/book return $s/@id/text()", "5\n2\n3"},
        {"for $t in %//title return $t/text()", "5\nA\nB\nC"},
        {"for $b in %/lib//book[@id > 1] return $b/title/text()", "5\nB\nC"},
    };
    for (const auto& c : cases) EXPECT_EQ(OverBoth(c.Xql), c.Rows) << c.Xql;
}

TEST_P(DocumentPaths, ANameWithAFilterOfItsOwnKeepsItsPaths) {
    EXPECT_EQ(OverBoth("for $b in %/shelf/book return $b/title/text()", "/lib/shelf"), "5\nA\nB\nC");
    EXPECT_EQ(OverBoth("for $t in %/book/title return $t/text()", "//book"), "5\nA\nB\nC");
    EXPECT_EQ(OverBoth("for $b in %/lib/shelf/book return $b", "/lib/shelf"), "");
    EXPECT_EQ(Run("for $b in document('" + (dir_ / "none.xml").string() + "')/lib/shelf return $b"), "error 1001");
}

INSTANTIATE_TEST_SUITE_P(Stores, DocumentPaths, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
