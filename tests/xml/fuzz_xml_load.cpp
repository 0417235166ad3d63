// libFuzzer target: any bytes as an XML text through the memory import into an XML table that
// holds a document already. The import loads, or fails with a number of the XML band (or the
// name limit of the stores) and leaves the table as it was. What loads is written as text,
// and that text loads again (into a table of its own, inside the wrapper element, as several
// top-level elements); from then on every cycle of writing and loading gives the same text
// after two cycles (each cycle reverses the order of attributes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_instance.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "xml/node_rows_text.h"
#include "xml/xml_load_state.h"
#include "xml/xml_table.h"
#include "xml/xml_writer.h"

namespace {

using namespace qarn;

Instance* Db = nullptr;

std::string State(const TableDescriptor* table) {
    return std::to_string(table->NameCounter) + " " + std::to_string(table->Counter) + " " +
           std::to_string(table->Committed.Count) + "\n" + test::NodeRowsText(table);
}

TableDescriptor* FreshTable(const char* name) {
    if (TableDescriptor* old = FindTableByName(name, 0)) DropTableByDescriptor(old);
    int error = 0;
    TableDescriptor* table = CreateXmlTableByName(0, name, 0, 1, &error);
    if (table == nullptr) std::abort();
    return table;
}

// The table's text, which must be had.
std::string Export(const char* name) {
    uint32_t length = 0;
    const char* text = Db->ExportToMemoryX(name, &length);
    if (text == nullptr) std::abort();
    return std::string(text, length);
}

// Loads a table's text into a fresh table: false when a PATH grows past its limit there (the
// names number in another order, so their digits may add up longer).
bool Reload(const char* name, const std::string& text) {
    FreshTable(name);
    std::string wrapped = kXmlWrapperOpen + text + kXmlWrapperClose;
    if (Db->ImportFromMemoryX(name, wrapped.c_str()) != 0) return true;
    if (Db->GetLastErrorNumber() != static_cast<int32_t>(ERR_XML_PATH_TOO_LONG)) std::abort();
    return false;
}

bool IsLoadError(int32_t error) {
    return (error >= 1000 && error <= 1049) || error == ERR_NODE_NAME_TOO_LONG || error == ERR_NODE_NAME_EMPTY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    if (Db == nullptr) {
        Db = qarn::test::OpenFuzzInstance(".fl");
    }
    TableDescriptor* target = FreshTable("A");
    if (Db->ImportFromMemoryX("A", "<seed at=\"1\"><x>y &amp; z</x><x/></seed>") == 0) std::abort();
    const std::string before = State(target);

    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first zero byte, as the host's string ends there
    if (Db->ImportFromMemoryX("A", text.c_str()) == 0) {
        if (!IsLoadError(Db->GetLastErrorNumber()) || State(target) != before) std::abort();
        return 0;
    }
    if (Db->GetLastErrorNumber() != 0) std::abort();
    const std::string first = Export("A");
    if (!Reload("B", first)) return 0;
    const std::string second = Export("B");
    if (!Reload("C", second) || !Reload("D", Export("C"))) return 0;
    if (Export("D") != second) std::abort();
    return 0;
}
