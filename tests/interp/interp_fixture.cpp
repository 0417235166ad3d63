/*
 * Builds what the interpreter tests run on: token records made as the lexer makes them,
 * hand-written threaded programs, and a fixture that opens the local or shared store and gives
 * each test its own instance and interpreter. It also creates eight-column tables and inserts rows
 * into them. Program keeps a trailing zero word, so Op and PushWord insert before it. Pushed
 * records live in a deque shared by copies of the program, so the operand words that point at them
 * stay valid. Run hands the terminated words to RunProgram and returns the result set, and RunIds
 * reads the ids of one slot from that set and then frees it.
 */
#include "interp/interp_fixture.h"

#include <cstring>

#include "interp/row_access.h"
#include "parser/opcode_table.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "instance/statement_context.h"
#include "storage/table_access.h"

namespace qarn::test {

// Both fields hold the number: 3 gives IntValue 3 and DoubleValue 3.0.
TokenRecord IntValue(int64_t v) {
    TokenRecord t{};
    t.Type = TK_INTEGER_LITERAL;
    t.IntValue = v;
    t.DoubleValue = static_cast<double>(v);
    return t;
}

// The integer field takes the truncated value: 2.7 gives IntValue 2.
TokenRecord FloatValue(double v) {
    TokenRecord t{};
    t.Type = TK_FLOAT_LITERAL;
    t.DoubleValue = v;
    t.IntValue = static_cast<int64_t>(v);
    return t;
}

// The record points at the caller's characters without copying them, so s must outlive the record,
// and Length comes from strlen, so s must end in a NUL.
TokenRecord TextValue(const char* s) {
    TokenRecord t{};
    t.Type = TK_STRING_LITERAL;
    t.Text = const_cast<char*>(s);
    t.Length = static_cast<uint32_t>(std::strlen(s));
    return t;
}

TokenRecord BoolValue(bool v) {
    TokenRecord t{};
    t.Type = TK_BOOLEAN_LITERAL;
    t.IntValue = v ? 1 : 0;
    return t;
}

TokenRecord NullValue(int64_t selector) {
    TokenRecord t{};
    t.Type = TK_NULL;
    t.IntValue = selector;
    return t;
}

// With kAllColumns the record gets column 0 and declared type 0, and TypeKeywords is not read. Any
// other column indexes the table's TypeKeywords.
TokenRecord ColumnRef(TableDescriptor* table, uint32_t column, int32_t slot, uint32_t indexKind) {
    TokenRecord t{};
    t.Type = column == kAllColumns ? TK_ALL_COLUMNS : TK_IDENTIFIER;
    t.Column = column == kAllColumns ? 0 : column;
    t.Slot = slot;
    t.IndexKind = indexKind;
    t.Descriptor = table;
    t.DeclaredType = column == kAllColumns ? 0 : table->TypeKeywords[column];
    return t;
}

// Inserting before the last word keeps the constructor's zero word last.
Program& Program::Op(uintptr_t opcode) {
    words_.insert(words_.end() - 1, HandlerWord(opcode));
    return *this;
}

// A deque's push_back never moves its existing elements, so the addresses in earlier operand words
// stay valid.
Program& Program::Push(const TokenRecord& record) {
    records_->push_back(record);
    return PushWord(reinterpret_cast<uintptr_t>(&records_->back()));
}

Program& Program::PushWord(uintptr_t word) {
    Op(OP_PUSH);
    words_.insert(words_.end() - 1, word);
    return *this;
}

Program& Program::From(std::initializer_list<TableDescriptor*> tables) {
    // Popped in pairs, the last table first: the pushes go from the last slot to slot 0.
    std::vector<TableDescriptor*> list(tables);
    // Counting down with i-- > 0 visits size-1 to 0 and does nothing for an empty list, with no
    // unsigned wrap.
    for (size_t i = list.size(); i-- > 0;) {
        PushWord(reinterpret_cast<uintptr_t>(list[i]));
        // Slot i gets outer-row index -1 - i, so slot 0 gets -1 and slot 1 gets -2. The negative
        // value goes through intptr_t into the word.
        PushWord(static_cast<uintptr_t>(static_cast<intptr_t>(-1 - static_cast<intptr_t>(i))));
    }
    return Op(OP_SET_FROM_TABLES);
}

void StoreTest::SetUp() {
    int error = 0;
    // The store opens with 16 << 20 = 16777216 bytes. A failure ends SetUp with the error number
    // printed.
    ASSERT_EQ(stores_.Open(Shared(), ".it", 16u << 20, &error), 1) << error;
    instance_.reset(new Instance);
    instance_->Construct();
    interp_ = Interpreter::Create(ContextOf(instance_.get()));
    ASSERT_NE(interp_, nullptr);
}

void StoreTest::TearDown() {
    Interpreter::Free(interp_);
    interp_ = nullptr;
    instance_.reset();
    stores_.Close();
}

void StoreTest::EnterRun() {
    // Sets the row pointers and the stack top where a run has them.
    interp_->CurrentRows = interp_->RowPointers + kMaxTableSlots;
    interp_->StackTop = interp_->ValueStack;
    // Keeps the interpreter that was current so LeaveRun can restore it. Each EnterRun needs a
    // LeaveRun.
    savedCurrent_ = CurrentInterpreter;
    CurrentInterpreter = interp_;
}

void StoreTest::LeaveRun() { CurrentInterpreter = savedCurrent_; }

TableDescriptor* StoreTest::MakeTable(const char* name) {
    int error = 0;
    TableDescriptor* table = Shared() ? SharedCreateTable(name, &error) : LocalCreateTable(name, &error);
    EXPECT_NE(table, nullptr) << error;
    // A failed create is recorded as a test failure, and the test goes on with null.
    if (table == nullptr) return nullptr;
    // These arrays follow the order of the Column enum, so kId through kC index them.
    const uint32_t classes[kColumnCount] = {SC_INT64, SC_INT64, SC_STRING, SC_STRING,
                                            SC_DOUBLE, SC_BOOL, SC_BLOB, SC_COUNTER};
    const int32_t types[kColumnCount] = {TK_INT, TK_INT, TK_VARCHAR, TK_VARCHAR,
                                         TK_DOUBLE, TK_BOOLEAN, TK_BLOB, TK_COUNTER};
    const char* names[kColumnCount] = {"ID", "K", "S", "M", "D", "B", "L", "C"};
    table->ColumnCount = kColumnCount;
    for (uint32_t c = 0; c < kColumnCount; ++c) {
        table->StorageClasses[c] = classes[c];
        table->TypeKeywords[c] = types[c];
        table->DeclaredSizes[c] = kUnsizedText;
        std::strcpy(table->ColumnNames[c], names[c]);
    }
    AssignFieldOffsets(table);
    // ID and S get unique keys, and K and M get non-unique ones.
    ColumnSetAdd(table->UniqueSet, kId);
    ColumnSetAdd(table->MultiSet, kK);
    ColumnSetAdd(table->UniqueSet, kS);
    ColumnSetAdd(table->MultiSet, kM);
    table->Shared = Shared() ? 1 : 0;
    table->KindFlags = TABLE_KIND_SQL;
    std::strcpy(table->Name, name);
    SetTableIdText(table, Shared() ? SharedStoreSpace() : LocalStoreSpace());
    return table;
}

StoredRow* StoreTest::Insert(TableDescriptor* table, const Row& row) { return InsertRow(instance_.get(), table, row); }

StoredRow* InsertRow(Instance* instance, TableDescriptor* table, const Row& row) {
    // Unset columns are {nullptr, 0, 0}, and a NULL is {nullptr, 1, 1}. The locals id, k, d and s
    // must live until the insert, because the values point at them.
    std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
    const ColumnValue null{nullptr, 1, 1};
    int64_t id = row.Id, k = row.K.value_or(0);
    double d = row.D.value_or(0);
    values[kId] = ColumnValue{&id, 8, 0};
    values[kK] = row.K ? ColumnValue{&k, 8, 0} : null;
    // An absent S becomes "s" and the id, so id 7 gives "s7".
    std::string s = row.S.value_or("s" + std::to_string(row.Id));
    values[kS] = ColumnValue{s.data(), static_cast<uint32_t>(s.size()), 0};
    values[kM] = row.M ? ColumnValue{row.M->data(), static_cast<uint32_t>(row.M->size()), 0} : null;
    values[kD] = row.D ? ColumnValue{&d, 8, 0} : null;
    // B is a 4-byte value whose pointer is non-null for true (it points at id) and null for false.
    values[kB] = row.B ? ColumnValue{*row.B ? &id : nullptr, 4, 0} : null;
    values[kL] = row.L ? ColumnValue{row.L->data(), static_cast<uint32_t>(row.L->size()), 0} : null;
    int error = 0;
    StoredRow* stored = qarn::InsertRow(table, instance->TransactionActive != 0, values.data(), &error);
    EXPECT_NE(stored, nullptr) << "row " << row.Id << ": error " << error;
    return stored;
}

void StoreTest::InsertAll(TableDescriptor* table, const std::vector<Row>& rows) {
    for (const Row& row : rows) Insert(table, row);
}

RowSet* StoreTest::Run(const Program& program, uint32_t* error, StoredRow* const* outerRows) {
    RowSet* cursor = reinterpret_cast<RowSet*>(1);
    // This copy, with its extra 0, lives through the run.
    std::vector<uintptr_t> words = program.Terminated();
    interp_->RunProgram(words.data(), error, &cursor, outerRows, ContextOf(instance_.get()));
    return cursor;
}

std::vector<int64_t> StoreTest::RunIds(const Program& program, uint32_t* error, uint32_t slot,
                                       StoredRow* const* outerRows) {
    RowSet* set = Run(program, error, outerRows);
    std::vector<int64_t> ids;
    // A failed run gives an empty list.
    if (set == nullptr) return ids;
    for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next)
        ids.push_back(IdOf(set->SlotTables[slot], TupleRows(node)[slot]));
    FreeRowSet(set);
    return ids;
}

uint32_t StoreTest::LocalInUse() const {
    uint32_t peak, held, inUse;
    GetLocalStoreUsage(&peak, &held, &inUse);
    return inUse;
}

int64_t StoreTest::IdOf(const TableDescriptor* table, const StoredRow* row) {
    // Reads the ID column at its field offset.
    return RowGetInt64(row, table->FieldOffsets[kId]);
}

}  // namespace qarn::test
