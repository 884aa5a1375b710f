#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

// What the parser's fuzz targets check of one source. Tests and fuzz targets only.
namespace vellum::testing {

// Parses `source` as a script and as a module and aborts unless every span the results report
// lies inside it and the comments come one record each, in source order. With `dump`, also
// dumps each tree: the dump indents by depth, so its size grows with the square of a chain's
// length, and the targets dump only sources that byte mutation built.
inline void check_parse(std::string_view source, bool dump)
{
    auto const check_span = [&](Span span) {
        if (span.end < span.start || span.end > source.size()) {
            std::abort();
        }
    };
    for (auto type : { SourceType::Script, SourceType::Module }) {
        StringArena arena;
        auto result = parse(source, arena, {}, type);
        if (dump) {
            auto text = ast::dump_tree(result.program);
            (void)text;
        }
        for (auto const& diagnostic : result.diagnostics) {
            for (auto const& label : diagnostic.labels) {
                check_span(label.span);
            }
        }
        std::uint32_t previous_start = 0;
        for (auto const& comment : result.comments) {
            check_span(comment.span);
            if (&comment != &result.comments.front() && comment.span.start <= previous_start) {
                std::abort();
            }
            previous_start = comment.span.start;
        }
    }
}

}
