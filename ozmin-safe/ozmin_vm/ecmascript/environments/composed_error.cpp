#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"

#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

namespace ozmin::vm {

void append_text_value(std::string& out, ShownString shown)
{
    // An unpaired surrogate is a 3-byte ED A0..BF sequence, which well-formed WTF-8 uses for
    // nothing else.
    std::string_view bytes = string_bytes(shown.heap, shown.string);
    out.reserve(out.size() + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (uint8_t(bytes[i]) == 0xED && i + 2 < bytes.size() && uint8_t(bytes[i + 1]) >= 0xA0) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        out += bytes[i];
    }
}

uint64_t shown_size(Heap& heap, Value string) { return string_byte_length(heap, string); }

}
