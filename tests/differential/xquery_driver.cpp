// The engine's side of the XQuery differential run: reads cases from standard input, runs each
// case's statements through the exported functions over a document imported into an XML table,
// and prints every result in the normal form the comparing script reads.
//
// Input, one directive per line (no text holds a line break):
//   case <id>          starts a case
//   store local|shared the store of the case's table (local when not given)
//   format <n>         the XML format of the instance for the case (2 when not given)
//   doc <xml text>     the document, imported with QARN_ImportFromMemoryX
//   file <xml text>    the document, written to a file and imported with QARN_ImportX
//   sql <statement>    an SQL statement run before the case's statements; the tables that
//                      its CREATE TABLE makes are dropped at the case's end
//   query <statement>  a statement; "@T" in it names the case's table, "@F" its file
//   end                runs the statements in order and drops the table
// Output per case: "case <id>", then per statement either "error <n>" or "types <t,...>"
// followed by one "row <field|field...>" line per cursor row. Fields print as the getter of
// the column's type reads them: integers in decimal, doubles with 17 significant digits, texts
// as they are with "\", "|" and line breaks escaped, and "NULL" where QARN_IsNull says so.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host_cursor.h"
#include "platform/object_names.h"
#include "qarn.h"

namespace {

int ProcessId() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

std::string Escaped(const char* text, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '|') out += "\\|";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string Field(QARN_HANDLE h, int32_t column) {
    const std::string text = qarn::test::FieldText(h, column, "%.17g");
    return Escaped(text.data(), static_cast<uint32_t>(text.size()));
}

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

void RunStatement(QARN_HANDLE h, const std::string& xql) {
    if (QARN_ExecXql(h, xql.c_str()) != 1) {
        std::printf("error %d\n", QARN_GetLastErrorNumber(h));
        return;
    }
    const int32_t columns = QARN_GetColumnCount(h);
    std::string types;
    for (int32_t c = 1; c <= columns; ++c)
        types += (c > 1 ? "," : "") + std::to_string(QARN_GetSqlColumnType(h, c));
    std::printf("types %s\n", types.c_str());
    for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h)) {
        std::string line;
        for (int32_t c = 1; c <= columns; ++c) line += (c > 1 ? "|" : "") + Field(h, c);
        std::printf("row %s\n", line.c_str());
    }
}

struct Case {
    std::string Id;
    bool Shared = false;
    bool FromFile = false;
    int32_t Format = 2;
    std::string Doc;
    std::vector<std::string> Sql;
    std::vector<std::string> Queries;
};

void RunCase(QARN_HANDLE h, const Case& c, const std::string& table, const std::string& file) {
    std::printf("case %s\n", c.Id.c_str());
    QARN_SetXmlFormat(h, c.Format);
    const std::string create = std::string(c.Shared ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
    if (QARN_ExecXql(h, create.c_str()) != 1) {
        std::printf("setup error %d\n", QARN_GetLastErrorNumber(h));
        return;
    }
    int32_t loaded = 0;
    if (c.FromFile) {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(c.Doc.data(), 1, c.Doc.size(), out);
            std::fclose(out);
        }
        loaded = QARN_ImportX(h, table.c_str(), file.c_str());
    } else {
        loaded = QARN_ImportFromMemoryX(h, table.c_str(), c.Doc.c_str());
    }
    if (loaded <= 0) {
        std::printf("setup error %d\n", QARN_GetLastErrorNumber(h));
    } else {
        bool ready = true;
        for (const std::string& sql : c.Sql) {
            if (ready && QARN_ExecSql(h, sql.c_str()) != 1) {
                std::printf("setup error %d\n", QARN_GetLastErrorNumber(h));
                ready = false;
            }
        }
        if (ready)
            for (const std::string& q : c.Queries) RunStatement(h, Replaced(Replaced(q, "@T", table), "@F", file));
    }
    QARN_CloseCursor(h);
    if (QARN_ExecXql(h, ("DROP TABLE " + table).c_str()) != 1)
        std::printf("teardown error %d\n", QARN_GetLastErrorNumber(h));
    const std::string made = "CREATE TABLE ";
    for (const std::string& sql : c.Sql) {
        if (sql.compare(0, made.size(), made) != 0) continue;
        const std::string name = sql.substr(made.size(), sql.find_first_of(" (", made.size()) - made.size());
        if (QARN_ExecSql(h, ("DROP TABLE " + name).c_str()) != 1)
            std::printf("teardown error %d\n", QARN_GetLastErrorNumber(h));
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    // A namespace of its own, so the shared tables of a run meet no other process's.
    const std::string suffix = ".xd" + std::to_string(ProcessId());
    qarn::platform::SetObjectNameSuffix(suffix.c_str());
    QARN_HANDLE h = QARN_Create();
    if (h == 0 || QARN_Open(h) != 1) {
        std::fprintf(stderr, "xquery_driver: the database does not open\n");
        return 2;
    }
    const std::string table = "xd" + std::to_string(ProcessId());
#ifdef _WIN32
    const std::string file = "xd" + std::to_string(ProcessId()) + ".xml";
#else
    const std::string file = "/tmp/xd" + std::to_string(ProcessId()) + ".xml";
#endif
    Case current;
    bool open = false;
    std::string line;
    for (int ch = std::getchar();; ch = std::getchar()) {
        if (ch != '\n' && ch != EOF) {
            line += static_cast<char>(ch);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "case") {
            current = Case();
            current.Id = rest;
            open = true;
        } else if (open && word == "store") {
            current.Shared = rest == "shared";
        } else if (open && word == "format") {
            current.Format = std::atoi(rest.c_str());
        } else if (open && (word == "doc" || word == "file")) {
            current.Doc = rest;
            current.FromFile = word == "file";
        } else if (open && word == "sql") {
            current.Sql.push_back(rest);
        } else if (open && word == "query") {
            current.Queries.push_back(rest);
        } else if (open && word == "end") {
            RunCase(h, current, table, file);
            open = false;
        }
        line.clear();
        if (ch == EOF) break;
    }
    std::remove(file.c_str());
    QARN_Close(h);
    QARN_Destroy(h);
    return 0;
}
