// Arithmetic through statement text: the kind that decides each operation, the NULL rules of
// + against the other operators, concatenation, wrapping integers, and the divisions that
// fail with an error instead of trapping.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/row_set.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

class ArithmeticTest : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".ar" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        for (const char* sql :
             {"CREATE TABLE a (id INT, i INT, n INT, d DOUBLE, s VARCHAR(10), z VARCHAR(10), big INT, m1 INT)",
              "INSERT INTO a VALUES (1, 7, NULL, 7.9, 'ab', NULL, -9223372036854775807, -1)",
              "INSERT INTO a VALUES (2, -7, NULL, 7.0, 'x', NULL, 0, -1)",
              "UPDATE a SET big = big - 1 WHERE id = 1"})
            ASSERT_EQ(in_->ExecSql(sql), 1) << sql << ": " << in_->ErrorNumber;
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // The first result column of row `id` as "int 3", "double 3.5", "text 'ab'", "NULL", or
    // "error N".
    std::string Eval(const std::string& expression, int id = 1) {
        std::string sql = "SELECT " + expression + " FROM a WHERE id = " + std::to_string(id);
        if (in_->ExecSql(sql.c_str()) != 1) return "error " + std::to_string(in_->ErrorNumber);
        if (in_->First() == 0) return "no row";
        char text[64];
        if (in_->IsNull(1)) return "NULL";
        switch (in_->Results.Set->ColumnTypes[0]) {
            case TK_INTEGER_LITERAL: case TK_INT:
                std::snprintf(text, sizeof text, "int %" PRId64, in_->GetIntVal64(1));
                return text;
            case TK_FLOAT_LITERAL:
                std::snprintf(text, sizeof text, "double %g", in_->GetDblVal(1));
                return text;
            case TK_STRING_LITERAL: {
                uint32_t length = 0;
                const char* s = in_->GetCharVal(1, &length);
                return "text '" + std::string(s, length) + "'";
            }
            default: return "type " + std::to_string(in_->Results.Set->ColumnTypes[0]);
        }
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_F(ArithmeticTest, OperatorsFollowTheDecidingKindAndTheNullRules) {
    const struct {
        const char* expression;
        int id;
        const char* expected;
    } cases[] = {
        {"i + 2", 1, "int 9"},
        {"i - 9", 1, "int -2"},
        {"i * 3", 1, "int 21"},
        {"i / 2", 1, "int 3"},
        {"i % 2", 1, "int 1"},
        {"i % 2", 2, "int -1"},   // the sign of the dividend
        {"i / 2", 2, "int -3"},   // truncated toward zero
        {"d / 2", 2, "double 3.5"},
        {"d % 2", 1, "double 1"},  // integer parts, a double result
        {"i + d", 1, "double 14.9"},
        {"d * i", 2, "double -49"},
        // NULL: + keeps the other operand, the other operators give NULL.
        {"i - NULL", 1, "NULL"},
        {"i * n", 1, "NULL"},
        {"n / i", 1, "NULL"},
        {"n + i", 1, "int 7"},
        {"i + NULL", 1, "double 7"},  // an integer column beside the NULL literal
        {"n + n", 1, "NULL"},
        {"s + NULL", 1, "text 'ab'"},
        {"z + s", 1, "text 'ab'"},
        // Concatenation when a text decides.
        {"s + 'cd'", 1, "text 'abcd'"},
        {"s + s", 1, "text 'abab'"},
        // Integers wrap at 64 bits, the one quotient outside the range too.
        {"big - 1", 1, "int 9223372036854775807"},
        {"big / m1", 1, "int -9223372036854775808"},
        {"big % m1", 1, "int 0"},
        {"i * 9223372036854775807", 1, "int 9223372036854775801"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression, c.id), c.expected) << c.expression << " row " << c.id;
}

TEST_F(ArithmeticTest, DivisionByZeroFailsTheStatementAndDoublesFollowFloatingPoint) {
    const std::string zero = "error " + std::to_string(ERR_DIVISION_BY_ZERO);
    for (const char* expression : {"i / 0", "i % 0", "i % big", "d % 0.5", "i % 0.9"})
        EXPECT_EQ(Eval(expression, 2), zero) << expression;
    EXPECT_EQ(in_->First(), 0u);  // no cursor is left
    EXPECT_EQ(Eval("d / 0.0"), "double inf");
    EXPECT_EQ(Eval("d / (i - i)"), "double inf");
    // The row whose update fails keeps its value.
    EXPECT_EQ(in_->ExecSql("UPDATE a SET i = i / big WHERE id = 2"), 0);
    EXPECT_EQ(in_->ErrorNumber, ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(Eval("i", 2), "int -7");
}

}  // namespace
}  // namespace qarn
