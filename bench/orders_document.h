// A generated XML document of orders with attributes, short texts and nested lines, the
// shape of a typical exchange document, cut at about the given size.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qarn::bench {

inline std::string OrdersDocument(size_t bytes) {
    std::string t = "<orders>";
    t.reserve(bytes + 4096);
    char piece[512];
    for (int id = 0; t.size() < bytes; ++id) {
        std::snprintf(piece, sizeof piece,
                      "<order id=\"%d\" state=\"open\"><customer>Customer %d</customer>"
                      "<date>2024-05-%02d</date><lines><line n=\"1\"><sku>A-%d</sku><qty>%d</qty>"
                      "<price>%d.50</price></line><line n=\"2\"><sku>B-%d</sku><qty>1</qty>"
                      "<price>9.99</price></line></lines><note>deliver &amp; call</note></order>",
                      id, id % 1000, id % 28 + 1, id, id % 7 + 1, id % 100, id);
        t += piece;
    }
    t += "</orders>";
    return t;
}

}  // namespace qarn::bench
