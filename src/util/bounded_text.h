// Text written into a caller's buffer of fixed capacity: what does not fit is counted but not
// written, so a caller learns the length a whole text needs. Program listings use it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>

namespace qarn {

struct BoundedText {
    char* Out;
    size_t Capacity;
    size_t Used = 0;

    void Put(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i, ++Used)
            if (Used + 1 < Capacity) Out[Used] = text[i];
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Int(long long v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        Put(buf, static_cast<size_t>(r.ptr - buf));
    }
    void Real(double v) {
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        if (r.ec == std::errc()) Put(buf, static_cast<size_t>(r.ptr - buf));
        else Put("?");
    }
    // Zero-terminates what was written (the last byte when the text did not fit).
    void Finish() {
        if (Capacity > 0) Out[Used < Capacity ? Used : Capacity - 1] = 0;
    }
};

}  // namespace qarn
