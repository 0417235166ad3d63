// SQL rows as XML nodes: one row element per row, named after its table, with a child element
// per non-NULL column, or one element per column value; added at the end of an XML table. The
// names they use are interned as names of stored nodes, so no statement end takes them away.
#include "xquery/sql_row_elements.h"

#include <cstring>

#include "interp/interpreter.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "util/number_text.h"
#include "xquery/sql_node_text.h"

namespace qarn {

namespace {

// The elements go after the table's last row; names are interned with the table's
// statement-scoped naming switched off, and the switch is given back at the end.
class ElementWriter {
public:
    ElementWriter(Interpreter& in, TableDescriptor* target) : in_(in), target_(target) {
        restore_ = (target->KindFlags & TABLE_KIND_PERSISTENT_XML) != 0;
        Put(target->KindFlags, target->KindFlags & ~static_cast<uint32_t>(TABLE_KIND_PERSISTENT_XML));
        before_ = LastRow(target);
    }
    ~ElementWriter() {
        if (restore_) Put(target_->KindFlags, target_->KindFlags | TABLE_KIND_PERSISTENT_XML);
    }
    StoredRow* Before() const { return before_; }

    // The NameId of a name, with its decimal text; 0 with RunError when it cannot be had.
    uint32_t Intern(const char* name, char* digits, uint32_t* digitCount) {
        int error = 0;
        const uint32_t id = InternNodeName(target_, name, in_.Context.Settings.XmlNodesIgnoreCase, &error);
        if (id == 0) {
            in_.Fail(error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_OUT_OF_LOCAL_MEMORY});
            return 0;
        }
        *digitCount = static_cast<uint32_t>(UInt64ToDecimal(id, digits));
        return id;
    }

    bool Append(int64_t level, uint32_t token, int64_t position, const char* path, uint32_t pathLength,
                const char* value, uint32_t valueLength) {
        NodeRecord& record = in_.Xml.Loader.Record;
        record.Set(level, token, position, path, pathLength, value, valueLength, false, 0);
        int error = 0;
        StoredRow* row = BuildNodeRow(target_, record, &error);
        if (row == nullptr) return in_.Fail(static_cast<uint32_t>(error));
        if (!AppendNodeRow(target_, row, &error)) {
            FreeNodeRow(target_, row);
            return in_.Fail(static_cast<uint32_t>(error));
        }
        return true;
    }

private:
    Interpreter& in_;
    TableDescriptor* target_;
    StoredRow* before_;
    bool restore_;
};

// A NameId's decimal text: at most ten digits.
struct NameText {
    uint32_t Id;
    uint32_t Length;
    char Digits[kInt64TextSize];
};

constexpr uint32_t kRowPathBytes = 2 * kInt64TextSize + 2;

// The row element and its children for every row that next() moves to, with the value of
// column c read by text(c, out); the row name and column names interned before the first row.
// Row elements are numbered on after the table's top-level elements of their name.
template <class Next, class Text>
bool WriteRowElements(Interpreter& in, TableDescriptor* target, ElementWriter& writer, const char* rowName,
                      uint32_t columns, const char* (*columnName)(const void*, uint32_t), const void* names,
                      Next next, Text text) {
    NameText row{};
    row.Id = writer.Intern(rowName, row.Digits, &row.Length);
    if (row.Id == 0) return false;
    int64_t position = NextTopPosition(target, row.Id);
    NameText* children = columns != 0 ? static_cast<NameText*>(LocalStoreAlloc(columns * sizeof(NameText))) : nullptr;
    if (columns != 0 && children == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    bool ok = true;
    for (uint32_t c = 0; c < columns && ok; ++c) {
        children[c].Id = writer.Intern(columnName(names, c), children[c].Digits, &children[c].Length);
        ok = children[c].Id != 0;
    }
    char path[kRowPathBytes];
    std::memcpy(path, row.Digits, row.Length);
    path[row.Length] = '.';
    while (ok && next()) {
        ok = writer.Append(1, row.Id, position++, row.Digits, row.Length, nullptr, 0);
        for (uint32_t c = 0; c < columns && ok; ++c) {
            SqlNodeText value;
            if (!text(c, &value)) continue;
            std::memcpy(path + row.Length + 1, children[c].Digits, children[c].Length);
            ok = writer.Append(2, children[c].Id, 1, path, row.Length + 1 + children[c].Length, value.Data, value.Length);
        }
    }
    LocalStoreFree(children);
    return ok;
}

const char* ResultColumnName(const void* set, uint32_t c) { return static_cast<const RowSet*>(set)->ColumnNames[c]; }
const char* TableColumnName(const void* table, uint32_t c) {
    return static_cast<const TableDescriptor*>(table)->ColumnNames[c];
}

// A result whose rows come from one table is named after it.
const char* RowNameOf(const RowSet* rows) {
    return rows->SlotCount == 1 && rows->SlotTables[0] != nullptr ? rows->SlotTables[0]->Name : "row";
}

uint32_t ColumnCountOf(const RowSet* rows) {
    return rows->ColumnCount > 0 ? static_cast<uint32_t>(rows->ColumnCount) : 0;
}

}  // namespace

int64_t NextTopPosition(const TableDescriptor* table, uint32_t nameId) {
    for (const StoredRow* row = LastRow(table); row != nullptr; row = PrevRow(table, row)) {
        const int64_t level = NodeLevel(row);
        if (level == 0) break;
        if (level == 1 && !NodeIsAttribute(row) && NodeToken(row) == static_cast<int64_t>(nameId))
            return NodePosition(row) + 1;
    }
    return 1;
}

bool AppendSqlRowElements(Interpreter& in, TableDescriptor* target, RowSet* rows, StoredRow** before) {
    ElementWriter writer(in, target);
    *before = writer.Before();
    if (rows == nullptr || rows->Nodes.First == nullptr) return true;
    RowNode* node = nullptr;
    bool started = false;
    auto next = [&]() {
        node = started ? node->Next : rows->Nodes.First;
        started = true;
        return node != nullptr;
    };
    auto text = [&](uint32_t c, SqlNodeText* out) {
        return ResultColumnText(in, rows, node, static_cast<int32_t>(c), out);
    };
    return WriteRowElements(in, target, writer, RowNameOf(rows), ColumnCountOf(rows), ResultColumnName, rows, next,
                            text);
}

bool AppendSqlValueElements(Interpreter& in, TableDescriptor* target, RowSet* rows, StoredRow** before) {
    ElementWriter writer(in, target);
    *before = writer.Before();
    if (rows == nullptr || rows->Nodes.First == nullptr) return true;
    const uint32_t columns = ColumnCountOf(rows);
    NameText* names = columns != 0 ? static_cast<NameText*>(LocalStoreAlloc(columns * sizeof(NameText))) : nullptr;
    if (columns != 0 && names == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    bool ok = true;
    for (uint32_t c = 0; c < columns && ok; ++c) {
        names[c].Id = writer.Intern(rows->ColumnNames[c], names[c].Digits, &names[c].Length);
        ok = names[c].Id != 0;
    }
    // Each column's elements are numbered on after the table's elements of its name.
    int64_t* positions = ok && columns != 0 ? static_cast<int64_t*>(LocalStoreAlloc(columns * sizeof(int64_t))) : nullptr;
    if (ok && columns != 0 && positions == nullptr) ok = in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    for (uint32_t c = 0; c < columns && ok; ++c) positions[c] = NextTopPosition(target, names[c].Id);
    for (RowNode* node = rows->Nodes.First; node != nullptr && ok; node = node->Next) {
        for (uint32_t c = 0; c < columns && ok; ++c) {
            SqlNodeText value;
            if (!ResultColumnText(in, rows, node, static_cast<int32_t>(c), &value)) value.Data = nullptr;
            ok = writer.Append(1, names[c].Id, positions[c]++, names[c].Digits, names[c].Length, value.Data,
                               value.Length);
        }
    }
    LocalStoreFree(positions);
    LocalStoreFree(names);
    return ok;
}

bool AppendTableRowElements(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                            StoredRow** before) {
    ElementWriter writer(in, target);
    *before = writer.Before();
    const StoredRow* row = nullptr;
    bool started = false;
    auto next = [&]() {
        row = started ? NextRow(source, row) : FirstRow(source);
        started = true;
        return row != nullptr;
    };
    auto text = [&](uint32_t c, SqlNodeText* out) { return StoredColumnText(in, source, row, c, out); };
    return WriteRowElements(in, target, writer, source->Name, source->ColumnCount, TableColumnName, source, next,
                            text);
}

}  // namespace qarn
