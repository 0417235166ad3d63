// The key filter of a join's nested loop (see join_key_filter.h).
#include "interp/join_key_filter.h"

#include <cmath>
#include <cstring>

#include "interp/row_access.h"
#include "interp/row_keys.h"
#include "storage/local_store.h"

namespace qarn {
namespace {

uint16_t MarkOfBits(uint64_t bits) { return static_cast<uint16_t>((bits * 0x9E3779B97F4A7C15ull) >> 48); }

}  // namespace

JoinKeyFilter::~JoinKeyFilter() { LocalStoreFree(bytes_); }

bool JoinKeyFilter::Handles(uint32_t classA, uint32_t classB) {
    return (IsNumberClass(classA) && IsNumberClass(classB)) || (classA == SC_STRING && classB == SC_STRING);
}

uint16_t JoinKeyFilter::MarkOf(const StoredRow* row, uint32_t fieldOffset, uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER:
            return MarkOfBits(static_cast<uint64_t>(RowGetInt64(row, fieldOffset)));
        case SC_DOUBLE: {
            // A whole double within the 64-bit range equals exactly one integer and draws its
            // mark (0.0 and -0.0 both that of 0); any other double equals no integer.
            double value = RowGetDouble(row, fieldOffset);
            if (value >= -9223372036854775808.0 && value < 9223372036854775808.0 && std::trunc(value) == value)
                return MarkOfBits(static_cast<uint64_t>(static_cast<int64_t>(value)));
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return MarkOfBits(bits);
        }
        case SC_STRING: {
            // Texts of one length are equal when they agree up to a zero byte.
            uint32_t length;
            const char* text = RowGetVarData(row, fieldOffset, &length);
            uint32_t n = 0;
            while (n < length && text[n] != 0) ++n;
            uint32_t h = HashBytes(0, reinterpret_cast<const uint8_t*>(text), n);
            return MarkOfBits((uint64_t{length} << 32) | h);
        }
        default:
            return 0;
    }
}

bool JoinKeyFilter::Reserve(uint32_t count) {
    bytes_ = static_cast<uint8_t*>(LocalStoreAlloc(count > 0 ? size_t{count} * 2 : 2));
    if (bytes_ == nullptr) return false;
    checks_ = bytes_ + (count > 0 ? count : 1);
    count_ = count;
    return true;
}

}  // namespace qarn
