// Any byte string parses to a result without crashing, as a script and as a module.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const source(reinterpret_cast<char const*>(data), size);
    for (auto type : { vellum::SourceType::Script, vellum::SourceType::Module }) {
        vellum::StringArena arena;
        auto result = vellum::parse(source, arena, {}, type);
        auto dump = vellum::ast::dump_tree(result.program);
        (void)dump;
    }
    return 0;
}
