#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {
class Heap;
}

namespace ozmin::vm::bytecode {

class ExecutableContext;

// Builds the record of a finished context: the code with its 8 padding bytes, the constants,
// the tables in exactly sized arrays of one block, the switch tables with their dense arrays and
// one binding-site cache per site. The context's functions and switch lists are moved out; its
// code, constants and other tables are copied (it keeps its storage for the next unit).
ExecutableRecord assemble_executable(ExecutableContext& context);

// The dense array of one switch table: present when every case constant is an integer and the
// values span at most 256; entry (value - minimum) holds the first case's target with that value.
SwitchTableRecord build_switch_table(SwitchTablePairs pairs, std::span<Value const> constants);

// The tables of an executable as the verifier and the listing read them. `names` keeps the
// function listings alive for `listing_tables`.
CodeTables code_tables(ExecutableRecord const& record);
struct ListingStorage {
    std::vector<FunctionListing> functions;
    std::vector<FunctionListing> arrows;
    std::unique_ptr<bool[]> class_has_parent;
};
ListingTables listing_tables(ExecutableRecord const& record, ListingStorage& storage);

// Appends the record to the heap's executables and charges it; answers its 1-based index.
ExecutableIndex push_executable(Heap& heap, ExecutableRecord&& record);

// Makes room in the heap's executables for `count` more before a compilation that expects to
// make them, so that the records are not moved at every doubling. Never below doubling the
// room, so that many small compilations do not each move the records.
void reserve_executables(Heap& heap, size_t count);

// The listing of one executable record.
std::string list_executable_record(Heap& heap, ExecutableRecord const& record);

}
