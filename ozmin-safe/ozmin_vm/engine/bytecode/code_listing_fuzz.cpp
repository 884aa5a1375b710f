// Feeds arbitrary bytes as the code of an executable to the verifier and the listing: neither
// may crash, and code the verifier accepts must list to its end without a fault line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace {

using namespace ozmin::vm;
using namespace ozmin::vm::bytecode;

// One heap and one set of tables for every run: the listing and the verifier only read them.
struct Fixture {
    Heap heap;
    std::vector<Value> constants;
    std::vector<Value> wide;
    std::vector<FunctionListing> functions { { "f", 0, 10 }, { "", 11, 12 } };
    std::vector<FunctionListing> arrows { { "", 3, 9 } };
    bool parents[2] { true, false };

    Fixture()
    {
        constants = { heap.string_from_str("name"), heap.string_from_str("a much longer name"), Value::integer(7),
            Value::undefined(), Value::boolean(false),
            Value::heap(ValueTag::Symbol, heap.create_symbol(heap.string_from_str("s")).value()),
            heap.string_from_str("string") };
        wide = { heap.string_from_str("wide"), Value::null() };
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Fixture fixture;
    std::vector<uint8_t> stored(data, data + size);
    stored.insert(stored.end(), code_padding, 0);
    CodeTables const tables { .constants = fixture.constants,
        .wide_constants = uint32_t(fixture.wide.size()),
        .functions = uint32_t(fixture.functions.size()),
        .arrows = uint32_t(fixture.arrows.size()),
        .class_initializers = 2,
        .shapes = 1,
        .case_tables = 1,
        .property_names = 3,
        .binding_sites = 3 };
    bool const sound = !find_code_fault(stored, tables).has_value();
    std::string const listing = list_executable(fixture.heap, stored,
        { .constants = fixture.constants,
            .wide_constants = fixture.wide,
            .functions = fixture.functions,
            .arrows = fixture.arrows,
            .class_has_parent = fixture.parents });
    if (sound && listing.find(bytecode::texts::invalid_instruction) != std::string::npos) {
        __builtin_trap();
    }
    // The raw bytes as stored, padding included, must be refused or accepted without a crash too.
    (void)find_code_fault({ data, size }, tables);
    return 0;
}
