// Generated XML documents: orders with attributes, short texts and nested lines, the shape of
// a typical exchange document, cut at about the given size; and a library of books, each with
// an id attribute and a few short children.
#pragma once

#include <cstddef>
#include <cstdint>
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

// <lib><book id="i"><title>Title i</title><price>i mod 1000</price>[<author>Author i mod
// 5000</author>]</book>...</lib>: the given number of books, or fewer where the text would
// pass the given size.
inline std::string LibraryDocument(int64_t books, bool authors, size_t bytes = SIZE_MAX) {
    std::string t = "<lib>";
    if (bytes == SIZE_MAX) t.reserve(static_cast<size_t>(books) * (authors ? 96 : 64));
    char piece[192];
    for (int64_t id = 0; id < books && t.size() < bytes; ++id) {
        const long long i = id;
        if (authors)
            std::snprintf(piece, sizeof piece,
                          "<book id=\"%lld\"><title>Title %lld</title><price>%lld</price><author>Author %lld</author></book>",
                          i, i, i % 1000, i % 5000);
        else
            std::snprintf(piece, sizeof piece, "<book id=\"%lld\"><title>Title %lld</title><price>%lld</price></book>", i,
                          i, i % 1000);
        t += piece;
    }
    t += "</lib>";
    return t;
}

}  // namespace qarn::bench
