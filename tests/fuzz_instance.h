// The one instance a fuzz target runs its inputs on: made once per process, with kernel
// objects of a name of its own so that targets running side by side share no database, and
// no lock wait so that an input can never stall the run. Beside it, what the statement targets
// share: their tables, made again whenever an input changed which tables there are; the input
// as a host's text; the check of a statement's outcome; and the walk of the cursor it leaves.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/catalog.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "platform/object_names.h"

namespace qarn::test {

inline Instance* OpenFuzzInstance(const char* tag) {
    static std::string suffix = std::string(tag) + std::to_string(ProcessId());
    platform::SetObjectNameSuffix(suffix.c_str());
    auto* db = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    db->Construct();
    db->Settings.QueryTimeOut = 0;
    if (db->Open() != 1) std::abort();
    return db;
}

// A statement target's tables, made by its own function (which aborts when one cannot be
// made). An input that drops, renames or adds a table would leave the next inputs another
// database, so after each input the tables are made again when one of the names is gone or
// the catalog holds another number of rows.
class FuzzTables {
public:
    FuzzTables(Instance* db, void (*make)(Instance*), std::initializer_list<const char*> names)
        : db_(db), make_(make), names_(names) {
        Make();
    }
    void Keep() {
        bool same = CatalogRows() == catalogRows_;
        for (const char* name : names_) same = same && FindTableByName(name, 0) != nullptr;
        if (!same) Make();
    }

private:
    static uint32_t CatalogRows() {
        TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
        return catalog ? catalog->Committed.Count + catalog->PendingInsert.Count : 0;
    }
    void Make() {
        db_->ExecSql("DROP TABLE ALL");
        db_->ExecSql("DROP TABLE ALL SHARED");
        make_(db_);
        catalogRows_ = CatalogRows();
    }

    Instance* db_;
    void (*make_)(Instance*);
    std::vector<const char*> names_;   // upper case
    uint32_t catalogRows_ = 0;
};

// The input as a host passes a statement: up to its first zero byte, where the host's string
// ends. False for an input too long to be worth a run.
inline bool FuzzStatementText(const uint8_t* data, size_t size, std::string& text) {
    if (size > 8192) return false;
    text.assign(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    return true;
}

// A statement that failed must say why.
inline void CheckOutcome(Instance* db, int32_t ok) {
    if (!ok && db->ErrorNumber == 0) std::abort();
    db->GetLastErrorNumber();
}

// Every row of the cursor, at most 1000, through every getter on every column and on the
// column numbers just outside them; then the cursor's ends, and the cursor closed.
inline void WalkFuzzCursor(Instance* db) {
    int32_t columns = db->GetColumnCount();
    int rows = 0;
    for (QARN_ROW r = db->First(); r != 0 && rows < 1000; r = db->Next(), ++rows) {
        for (int32_t c = 0; c <= columns + 1; ++c) {
            uint32_t length = 0;
            db->GetIntVal64(c);
            db->GetDblVal(c);
            const char* text = db->GetCharVal(c, &length);
            if (text == nullptr || std::strlen(text) > length) std::abort();
            db->GetBlobVal(c, &length);
            db->GetBoolVal(c);
            db->IsNull(c);
            struct tm when;
            db->GetDateTimeVal(c, &when);
            QARN_GUID guid;
            db->GetGUIDVal(c, &guid);
            db->GetSqlColumnType(c);
            if (const char* name = db->GetColumnName(c)) db->GetIntValByName(name);
        }
    }
    db->Last();
    db->Previous();
    db->CloseCursor();
}

}  // namespace qarn::test
