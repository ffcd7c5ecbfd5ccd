// The language-file reader and the text operations on whatever it accepts.
#include "lang/nlsfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxlang::Table table;
    if (vxlang::parseNls({data, size}, "COM_", table) != vxlang::ReadOk)
        return 0;
    const char* params[4] = {"p1", nullptr, "%1", ""};
    char field[64];
    for (const vxlang::Entry& e : table) {
        const vxlang::Entry* found = vxlang::findEntry(table, e.key >> 16, e.key & 0xFFFF);
        if (!found || found->key != e.key)
            std::abort(); // an accepted table must be searchable
        vxlang::extractField(e.text.c_str(), e.key & 3, field, sizeof field, '|');
        if (vxlang::formatText(e.text, params, 1999).size() > 1999)
            std::abort();
    }
    return 0;
}
