// The fixture of the node handler tests that run over the library document (xml_node_fixture.h)
// in the local and the shared store: the document's PATH texts by name, path operands of the
// books, records and texts that live as long as the test, and subselects over SQL tables of
// given values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "parser/opcode_table.h"
#include "util/date_parse.h"
#include "xquery/xml_node_fixture.h"

namespace qarn::test {

class LibraryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        doc_ = MakeXmlDocument(instance_.get(), Shared(), "LIB", kLibrary);
        ASSERT_NE(doc_.Table, nullptr);
        interp_->CurrentRows = interp_->RowPointers + kMaxTableSlots;
        interp_->StackTop = interp_->ValueStack;
        saved_ = CurrentInterpreter;
        CurrentInterpreter = interp_;
        books_ = Path({"lib", "book"});
    }
    void TearDown() override {
        ReleaseSubselectCaches(*interp_);
        ReleaseSlotRowList(interp_->SlotRows[0]);
        CurrentInterpreter = saved_;
        StoreTest::TearDown();
    }
    std::string Id(const char* name) const {
        return name[0] == '@' ? "@" + std::to_string(doc_.Ids.at(name + 1)) : std::to_string(doc_.Ids.at(name));
    }
    // A PATH text, or with a leading "." a relative one.
    std::string Path(std::initializer_list<const char*> names, bool relative = false) const {
        std::string s;
        for (const char* n : names) s += (s.empty() && !relative ? "" : ".") + Id(n);
        return s;
    }
    const std::string& Keep(std::string s) { return texts_.emplace_back(std::move(s)); }
    TokenRecord* Record(const TokenRecord& r) { return &records_.emplace_back(r); }
    // A predicate operand: the books' relative path, a value type, a result function.
    TokenRecord* Relative(const std::string& rel, int32_t type, uint32_t flags = 0, int32_t contextName = 0) {
        TokenRecord* r = Record(PathOperand(doc_.Table, 0, 0, Keep(rel).c_str(), contextName, type));
        r->Flags = flags;
        r->Text = const_cast<char*>(books_.c_str());
        r->Length = static_cast<uint32_t>(books_.size());
        return r;
    }
    void Push(const TokenRecord* r) { ASSERT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(r))); }
    void Fresh() {
        interp_->RunError = 0;
        interp_->StackTop = interp_->ValueStack;
        interp_->TemporaryCount = 0;
    }
    size_t IndexOf(const StoredRow* row) const {
        for (size_t i = 0; i < doc_.Nodes.size(); ++i)
            if (doc_.Nodes[i] == row) return i;
        return SIZE_MAX;
    }
    int64_t Ticks(const char* date) {
        DateTimeText scratch;
        int32_t error = 0;
        return ParseDate(&scratch, date, static_cast<int32_t>(std::strlen(date)), DATE_ORDER_YMD, &error);
    }
    // A subselect record over the K column of an SQL table of these values.
    TokenRecord Subselect(const std::vector<std::optional<int64_t>>& values, int32_t type = TK_SUBSELECT) {
        TableDescriptor* t = MakeTable(("S" + std::to_string(++subselects_)).c_str());
        int64_t id = 0;
        for (const auto& v : values) {
            Row row{++id};
            row.K = v;
            Insert(t, row);
        }
        Program p(1);
        p.From({t}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t, kK, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        programs_.push_back(p);
        codes_.push_back(p.Terminated());
        TokenRecord r{};
        r.Type = type;
        r.Slot = subselects_;
        r.SubselectCode = codes_.back().data();
        return r;
    }

    XmlFixtureTable doc_;
    Interpreter* saved_ = nullptr;
    std::string books_;
    std::deque<std::string> texts_;
    std::deque<TokenRecord> records_;
    std::deque<Program> programs_;
    std::deque<std::vector<uintptr_t>> codes_;
    int32_t subselects_ = 0;
};

}  // namespace qarn::test
