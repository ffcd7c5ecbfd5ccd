// The string table's text format.
#include "resources/stringtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = rc::StringTable::parse({reinterpret_cast<const char*>(data), size});
    // Looks up each id the table lists, so lookup runs on whatever the parser accepted.
    for (const auto& [id, text] : table.texts())
        (void)table.get(id);
    return 0;
}
