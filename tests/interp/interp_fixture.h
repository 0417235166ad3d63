// Tables for the interpreter tests, in the local or the shared store, filled with
// InsertRow. Every table has the columns
//   0 ID INT (unique), 1 K INT (non-unique), 2 S VARCHAR (unique), 3 M VARCHAR (non-unique),
//   4 D DOUBLE, 5 B BOOLEAN, 6 L BLOB, 7 C COUNTER
// and a test states its rows as Row values, whose absent fields are NULL, except S: a unique
// key holds one NULL at most, so an absent S is "s" and the id.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "instance/statement_context.h"
#include "interp/interpreter.h"
#include "parser/token_record.h"
#include "storage/table_model.h"
#include "store_session.h"

namespace qarn::test {

enum Column : uint32_t { kId, kK, kS, kM, kD, kB, kL, kC, kColumnCount, kAllColumns = 1000 };

struct Row {
    int64_t Id = 0;
    std::optional<int64_t> K;
    std::optional<std::string> S;
    std::optional<std::string> M;
    std::optional<double> D;
    std::optional<bool> B;
    std::optional<std::string> L;
};

// Value records as the lexer makes them.
TokenRecord IntValue(int64_t v);
TokenRecord FloatValue(double v);
TokenRecord TextValue(const char* s);
TokenRecord BoolValue(bool v);
TokenRecord NullValue(int64_t selector);
// A bound column reference of a table's column in a slot (negative: an enclosing statement's);
// kAllColumns makes the "*" of the table.
TokenRecord ColumnRef(TableDescriptor* table, uint32_t column, int32_t slot, uint32_t indexKind = 0);

// A threaded program written by hand: word 0 counts 4 per FROM table, then handler words and
// the operand words of pushes. Pushed records live as long as the program.
class Program {
public:
    // A zero word always follows the last one, as the zeroed statement buffer has it: the run
    // loop looks at the word after OP_END for a second section.
    explicit Program(uint32_t tables) : words_{4 * tables, 0} {}
    Program& Op(uintptr_t opcode);
    Program& Push(const TokenRecord& record);
    Program& PushWord(uintptr_t word);
    // A plain word, as a statement's header or a terminator.
    Program& Word(uintptr_t word) {
        words_.push_back(word);
        return *this;
    }
    // FROM tables, each in the slot of its position and with outer-row index -1 downward.
    Program& From(std::initializer_list<TableDescriptor*> tables);
    // The words and a 0 after them: a statement of the buffer is followed by the next one's
    // header word or by 0.
    std::vector<uintptr_t> Terminated() const {
        std::vector<uintptr_t> words = words_;
        words.push_back(0);
        return words;
    }
    // The i-th record pushed.
    const TokenRecord& Record(size_t i) const { return (*records_)[i]; }

private:
    std::vector<uintptr_t> words_;
    // Shared by copies of the program, whose words point at them.
    std::shared_ptr<std::deque<TokenRecord>> records_ = std::make_shared<std::deque<TokenRecord>>();
};

// Inserts a row into a table of these columns through the instance; null on failure.
StoredRow* InsertRow(Instance* instance, TableDescriptor* table, const Row& row);

// Runs each case with the local store and, in the shared cases, with a page-file region of
// the test's own.
class StoreTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
    bool Shared() const { return GetParam(); }

    TableDescriptor* MakeTable(const char* name);
    StoredRow* Insert(TableDescriptor* table, const Row& row);
    void InsertAll(TableDescriptor* table, const std::vector<Row>& rows);
    static int64_t IdOf(const TableDescriptor* table, const StoredRow* row);
    // Runs a program on the instance's interpreter; the result set is the caller's.
    RowSet* Run(const Program& program, uint32_t* error, StoredRow* const* outerRows = nullptr);
    // The ids of slot s of every tuple of the result (freed), or of nothing when the run failed.
    std::vector<int64_t> RunIds(const Program& program, uint32_t* error, uint32_t slot = 0,
                                StoredRow* const* outerRows = nullptr);
    uint32_t LocalInUse() const;
    // Handlers called directly run as inside a run: the interpreter is the current one, its
    // rows and stack in place. LeaveRun makes the one that was current before current again.
    void EnterRun();
    void LeaveRun();
    // Handlers called directly see the instance's settings as a statement sees them from its
    // start; after a test changes one, the interpreter takes them again.
    void TakeSettings() { interp_->Context = ContextOf(instance_.get()); }

    Interpreter* interp_ = nullptr;
    Interpreter* savedCurrent_ = nullptr;

    StoreSession stores_;
    std::unique_ptr<Instance> instance_;
};

}  // namespace qarn::test
