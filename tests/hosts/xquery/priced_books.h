// The book list the LET and enclosing-variable comparison tests read, with the prices that
// make existential tests differ from tests of a first node, and the names their store
// parameter gives the test cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qarn::test {

// Book 2 has two prices, book 3 none, book 4 a price without a value beside one of 12.
constexpr const char* kPricedBooks =
    "<lib>"
    "<book id=\"1\"><title>Alpha</title><price>5</price></book>"
    "<book id=\"2\"><title>beta</title><price>12</price><price>7</price></book>"
    "<book id=\"3\"><title>Gamma</title></book>"
    "<book id=\"4\"><title>delta</title><price>12</price><price></price></book>"
    "</lib>";

// A test case's name for its store: true runs over shared tables.
inline std::string StoreName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; }

}  // namespace qarn::test
