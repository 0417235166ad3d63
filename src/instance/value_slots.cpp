// The typed setters and the instance's value slots they fill.
//
// A setter takes no mutex and touches only its instance: it records where the value is (the
// slot's own number field, the slot's GUID text, or the caller's text and bytes, which are
// not copied and must stay valid until the Insert or Update that consumes them) and which
// column it is for. The column is resolved against a table only when a record change
// consumes the slots, so a name or number a table lacks is that change's error.
#include "instance/value_slots.h"

#include <climits>
#include <cstring>

#include "instance/instance.h"
#include "util/date_ticks.h"
#include "util/error_list.h"
#include "util/guid_text.h"
#include "util/strings.h"

namespace qarn {
namespace {

// A slot set by name has no column number.
constexpr int32_t kNoColumnNumber = -1;

// The next free slot, or null after setting 35: all slots are in use, or a column number
// outside 1..256 (negative ones included, which would index before the arrays).
ValueSlot* NextSlot(Instance* in, int32_t column, const char* name, bool byName) {
    if (in->Pending.ValueSlotCount >= kValueSlotCount || (!byName && (column < 1 || column > kValueSlotCount))) {
        in->Fail(ERR_TOO_MANY_VALUES);
        return nullptr;
    }
    ValueSlot* slot = &in->Pending.ValueSlots[in->Pending.ValueSlotCount++];
    *slot = ValueSlot{};
    slot->Column = byName ? kNoColumnNumber : column - 1;
    slot->Name = byName ? name : nullptr;
    slot->Set = 1;
    return slot;
}

void HoldInteger(ValueSlot* slot, int64_t value) {
    slot->StorageClass = SC_INT64;
    slot->IntValue = value;
    slot->Data = &slot->IntValue;
    slot->Length = 8;
}

// A record that is not there gives a value of no bytes, which is NULL to an insert and
// leaves the column to an update, as a missing text does.
void HoldTicks(ValueSlot* slot, bool present, DateTimeTicks ticks) {
    HoldInteger(slot, ticks);
    if (!present) {
        slot->Data = nullptr;
        slot->Length = 0;
    }
}

void HoldBytes(ValueSlot* slot, uint32_t storageClass, const void* data, uint32_t length) {
    slot->StorageClass = storageClass;
    slot->Data = data;
    slot->Length = data != nullptr ? length : 0;
}

// A tm field plus an offset, kept within int32 so that the sum cannot wrap: a field that far
// out gives a date the conversion refuses anyway.
int32_t Shifted(int field, int32_t by) {
    int64_t sum = int64_t{field} + by;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

DateTimeTicks TicksOf(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int32_t milli = 0, int32_t micro = 0, int32_t nano = 0) {
    DateRecord r = {year, month, day, hour, minute, second, milli, micro, nano, 0, 0};
    return DateTimeToTicks(&r);
}

DateTimeTicks DateTimeOfTm(const struct tm* t) {
    return TicksOf(Shifted(t->tm_year, 1900), Shifted(t->tm_mon, 1), t->tm_mday, t->tm_hour, t->tm_min,
                   t->tm_sec);
}
DateTimeTicks DateOfTm(const struct tm* t) {
    return TicksOf(Shifted(t->tm_year, 1900), Shifted(t->tm_mon, 1), t->tm_mday, 0, 0, 0);
}
// Times carry the date 1971-01-01.
DateTimeTicks TimeOfTm(const struct tm* t) { return TicksOf(1971, 1, 1, t->tm_hour, t->tm_min, t->tm_sec); }

DateTimeTicks DateTimeOfRecord(const DateRecord* r) { return DateTimeToTicks(r); }
DateTimeTicks DateOfRecord(const DateRecord* r) { return TicksOf(r->Year, r->Month, r->Day, 0, 0, 0); }
DateTimeTicks TimeOfRecord(const DateRecord* r) {
    return TicksOf(1971, 1, 1, r->Hour, r->Minute, r->Second, r->Millisecond, r->Microsecond, r->Nanosecond);
}

void SetInteger(Instance* in, int32_t column, const char* name, bool byName, int64_t value) {
    if (ValueSlot* slot = NextSlot(in, column, name, byName)) HoldInteger(slot, value);
}

void SetDouble(Instance* in, int32_t column, const char* name, bool byName, double value) {
    ValueSlot* slot = NextSlot(in, column, name, byName);
    if (slot == nullptr) return;
    slot->StorageClass = SC_DOUBLE;
    slot->DoubleValue = value;
    slot->Data = &slot->DoubleValue;
    slot->Length = 8;
}

void SetText(Instance* in, int32_t column, const char* name, bool byName, const char* text) {
    ValueSlot* slot = NextSlot(in, column, name, byName);
    if (slot == nullptr) return;
    size_t length = text != nullptr ? std::strlen(text) : 0;
    HoldBytes(slot, SC_STRING, text, length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length));
}

void SetBytes(Instance* in, int32_t column, const char* name, bool byName, const void* data, uint32_t length) {
    if (ValueSlot* slot = NextSlot(in, column, name, byName)) HoldBytes(slot, SC_BLOB, data, length);
}

// A boolean is held in the data word itself: the store reads a non-null word as true.
void SetBoolean(Instance* in, int32_t column, const char* name, bool byName, int32_t value) {
    ValueSlot* slot = NextSlot(in, column, name, byName);
    if (slot == nullptr) return;
    const uintptr_t low = static_cast<uint32_t>(value) & 0xFFu;
    slot->StorageClass = SC_BOOL;
    slot->IntValue = static_cast<int64_t>(low);
    slot->Data = reinterpret_cast<const void*>(low);
    slot->Length = 8;
}

void SetGuid(Instance* in, int32_t column, const char* name, bool byName, const Guid* guid) {
    ValueSlot* slot = NextSlot(in, column, name, byName);
    if (slot == nullptr) return;
    char* text = in->Pending.GuidTextBuffers[slot - in->Pending.ValueSlots];
    if (guid != nullptr) FormatGuidString(guid, text);
    HoldBytes(slot, SC_STRING, guid != nullptr ? text : nullptr, kGuidTextLength);
}

template <class Record>
void SetTicks(Instance* in, int32_t column, const char* name, bool byName, const Record* record,
              DateTimeTicks (*convert)(const Record*)) {
    if (ValueSlot* slot = NextSlot(in, column, name, byName))
        HoldTicks(slot, record != nullptr, record != nullptr ? convert(record) : 0);
}

// The slot's column in the table, or -1.
int32_t ColumnOfSlot(const ValueSlot& slot, const TableDescriptor* table) {
    const uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    if (slot.Name == nullptr) {
        return slot.Column >= 0 && static_cast<uint32_t>(slot.Column) < count ? slot.Column : -1;
    }
    for (uint32_t c = 0; c < count; ++c)
        if (StrEqualNoCase(table->ColumnNames[c], slot.Name)) return static_cast<int32_t>(c);
    return -1;
}

}  // namespace

int32_t SlotColumnValues(Instance* in, const TableDescriptor* table, const SlotRefusals& refusals,
                         ColumnValue* values) {
    for (int32_t i = 0; i < in->Pending.ValueSlotCount && i < kValueSlotCount; ++i) {
        const ValueSlot& slot = in->Pending.ValueSlots[i];
        if (!slot.Set) continue;
        const int32_t c = ColumnOfSlot(slot, table);
        if (c < 0) return in->Fail(refusals.UnknownColumn);
        const uint32_t columnClass = table->StorageClasses[c];
        if (columnClass == SC_COUNTER) return in->Fail(refusals.CounterColumn);
        if (columnClass != slot.StorageClass) return in->Fail(refusals.ClassMismatch);
        values[c] = ColumnValue{slot.Data, slot.Length, 0};
    }
    return 1;
}

void ClearValueSlots(Instance* in) {
    std::memset(in->Pending.ValueSlots, 0, sizeof in->Pending.ValueSlots);
    in->Pending.ValueSlotCount = 0;
}

// The setters

void Instance::SetIntVal(int32_t column, int32_t value) { SetInteger(this, column, nullptr, false, value); }
void Instance::SetIntValByName(const char* name, int32_t value) { SetInteger(this, 0, name, true, value); }
void Instance::SetIntVal64(int32_t column, int64_t value) { SetInteger(this, column, nullptr, false, value); }
void Instance::SetIntVal64ByName(const char* name, int64_t value) { SetInteger(this, 0, name, true, value); }
void Instance::SetDblVal(int32_t column, double value) { SetDouble(this, column, nullptr, false, value); }
void Instance::SetDblValByName(const char* name, double value) { SetDouble(this, 0, name, true, value); }
void Instance::SetCharVal(int32_t column, const char* value) { SetText(this, column, nullptr, false, value); }
void Instance::SetCharValByName(const char* name, const char* value) { SetText(this, 0, name, true, value); }
void Instance::SetBlobVal(int32_t column, const void* data, uint32_t length) {
    SetBytes(this, column, nullptr, false, data, length);
}
void Instance::SetBlobValByName(const char* name, const void* data, uint32_t length) {
    SetBytes(this, 0, name, true, data, length);
}
void Instance::SetBoolVal(int32_t column, int32_t value) { SetBoolean(this, column, nullptr, false, value); }
void Instance::SetBoolValByName(const char* name, int32_t value) { SetBoolean(this, 0, name, true, value); }
void Instance::SetGUIDVal(int32_t column, const QARN_GUID* value) { SetGuid(this, column, nullptr, false, value); }
void Instance::SetGUIDValByName(const char* name, const QARN_GUID* value) { SetGuid(this, 0, name, true, value); }

void Instance::SetDateTimeVal(int32_t column, const struct tm* value) {
    SetTicks(this, column, nullptr, false, value, DateTimeOfTm);
}
void Instance::SetDateTimeValByName(const char* name, const struct tm* value) {
    SetTicks(this, 0, name, true, value, DateTimeOfTm);
}
void Instance::SetDateVal(int32_t column, const struct tm* value) { SetTicks(this, column, nullptr, false, value, DateOfTm); }
void Instance::SetDateValByName(const char* name, const struct tm* value) { SetTicks(this, 0, name, true, value, DateOfTm); }
void Instance::SetTimeVal(int32_t column, const struct tm* value) { SetTicks(this, column, nullptr, false, value, TimeOfTm); }
void Instance::SetTimeValByName(const char* name, const struct tm* value) { SetTicks(this, 0, name, true, value, TimeOfTm); }
void Instance::SetDateTimeValBig(int32_t column, const QARN_DateRecord* value) {
    SetTicks(this, column, nullptr, false, value, DateTimeOfRecord);
}
void Instance::SetDateTimeValByNameBig(const char* name, const QARN_DateRecord* value) {
    SetTicks(this, 0, name, true, value, DateTimeOfRecord);
}
void Instance::SetDateValBig(int32_t column, const QARN_DateRecord* value) {
    SetTicks(this, column, nullptr, false, value, DateOfRecord);
}
void Instance::SetDateValByNameBig(const char* name, const QARN_DateRecord* value) {
    SetTicks(this, 0, name, true, value, DateOfRecord);
}
void Instance::SetTimeValBig(int32_t column, const QARN_DateRecord* value) {
    SetTicks(this, column, nullptr, false, value, TimeOfRecord);
}
void Instance::SetTimeValByNameBig(const char* name, const QARN_DateRecord* value) {
    SetTicks(this, 0, name, true, value, TimeOfRecord);
}

}  // namespace qarn
