// How much native stack the front half of the compiler spends per level of nesting on a
// widget thread (8 MiB): the deepest nest of each shape that the nesting pre-scan admits is
// parsed, analysed and run through every syntax-directed analysis on such a thread, whose
// stack was painted first; the deepest byte overwritten tells the stack used.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"
#include "platform/thread.h"

namespace ozmin::vm {
namespace {

// The sanitizers' frames are several times larger and their stacks are watched by them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

constexpr std::size_t widget_stack = std::size_t { 8 } << 20;
constexpr unsigned char paint = 0xA5;

struct Shape {
    std::string_view name;
    std::string_view open;
    std::string_view middle;
    std::string_view close;
};

std::string build(Shape const& shape, std::size_t levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += shape.open;
    }
    text += shape.middle;
    for (std::size_t i = 0; i < levels; ++i) {
        text += shape.close;
    }
    return text;
}

std::size_t deepest_admitted(Shape const& shape)
{
    std::size_t low = 1;
    std::size_t high = 4000;
    while (low < high) {
        auto const mid = (low + high + 1) / 2;
        if (scan_source_nesting(build(shape, mid)).too_deep) {
            high = mid - 1;
        } else {
            low = mid;
        }
    }
    return low;
}

// Parse, analysis and every analysis of the compiler's front half; "ok" or the first message.
std::string run_front_half(std::string_view text)
{
    auto const analysed = testing::analyse(text);
    if (!analysed->ok()) {
        return analysed->source.diagnostics().front().message;
    }
    ScopeAnalysis analysis(analysed->nodes(), analysed->scoping());
    for (std::uint32_t i = 0; i < analysed->scoping().symbol_count(); ++i) {
        (void)analysis.binding_needs_environment(SymbolId::from_u32(i));
    }
    for (std::uint32_t i = 0; i < analysed->nodes().size(); ++i) {
        auto const* node = analysed->nodes().node(NodeId::from_u32(i));
        if (node->kind == vellum::ast::NodeKind::FunctionDeclaration
            || node->kind == vellum::ast::NodeKind::ArrowFunctionExpression) {
            (void)analyze_function_environment_use(node->b, node->c);
            (void)kept_captures_of(node, analysis);
        }
    }
    return "ok";
}

// Runs `body` on a widget-sized thread and answers the bytes of stack it used.
std::size_t stack_used_by(std::function<void()> const& body)
{
    std::size_t used = 0;
    auto thread = platform::Thread::spawn("stack depth", widget_stack, [&] {
        auto const low = platform::current_thread_stack_low();
        ASSERT_NE(low, 0u);
        auto const here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        auto const from = low + 16 * 1024;
        auto const to = here - 4096;
        for (auto at = from; at < to; ++at) {
            *reinterpret_cast<unsigned char volatile*>(at) = paint;
        }
        body();
        auto deepest = from;
        while (deepest < to && *reinterpret_cast<unsigned char volatile*>(deepest) == paint) {
            ++deepest;
        }
        used = here - deepest;
    });
    EXPECT_TRUE(thread.has_value());
    thread->join();
    return used;
}

TEST(StackDepth, measures_the_stack_the_deepest_admitted_nests_cost_on_a_widget_thread)
{
    Shape const shapes[] = {
        { "parentheses", "(", "a", ")" },
        { "arrays", "[", "", "]" },
        { "functions", "function f(){", "", "}" },
        { "blocks", "{", "", "}" },
        { "arrows", "a=>", "0", "" },
        { "objects", "({a:", "0", "})" },
        { "classes", "class A{m(){", "", "}}" },
    };
    for (auto const& shape : shapes) {
        auto const depth = deepest_admitted(shape);
        auto const text = build(shape, depth);
        std::string outcome;
        auto const used = stack_used_by([&] { outcome = run_front_half(text); });
        SCOPED_TRACE(std::string(shape.name) + " x " + std::to_string(depth));
        EXPECT_EQ(outcome, "ok");
        EXPECT_LT(used, widget_stack);
        auto const per_level = used / depth;
        std::printf("%-12s %5zu levels: %8zu bytes of stack, %5zu per level, an 8 MiB thread reaches %zu levels\n",
            std::string(shape.name).c_str(), depth, used, per_level,
            per_level == 0 ? 0 : (widget_stack - 64 * 1024) / per_level);
    }
}

// The whole road a widget's script takes before it runs: pre-scan, parse, analyses and the
// compilation into executables, at the deepest nest of each shape the pre-scan admits. Every
// nest compiles; nested functions past the compiler's share of the stack become throwers of
// its SyntaxError instead of descending further.
TEST(StackDepth, measures_the_stack_a_whole_compilation_of_the_deepest_admitted_nests_costs)
{
    Shape const shapes[] = {
        { "parentheses", "(", "a", ")" },
        { "arrays", "[", "", "]" },
        { "functions", "function f(){", "", "}" },
        { "blocks", "{", "", "}" },
        { "arrows", "a=>", "0", "" },
        { "objects", "({a:", "0", "})" },
        { "classes", "class A{m(){", "", "}}" },
        { "calls", "f(", "0", ")" },
        { "conditions", "if(a)", "b", "" },
        { "templates", "`${", "0", "}`" },
    };
    for (auto const& shape : shapes) {
        auto const depth = deepest_admitted(shape);
        auto const text = build(shape, depth);
        bool compiled = false;
        auto const used = stack_used_by([&] { compiled = bytecode::testing::compile_and_list(text, false).compiled; });
        SCOPED_TRACE(std::string(shape.name) + " x " + std::to_string(depth));
        EXPECT_TRUE(compiled);
        EXPECT_LT(used, widget_stack);
        auto const per_level = used / depth;
        std::printf("compiled %-12s %5zu levels: %8zu bytes of stack, %5zu per level, an 8 MiB thread reaches %zu "
                    "levels\n",
            std::string(shape.name).c_str(), depth, used, per_level,
            per_level == 0 ? 0 : (widget_stack - 64 * 1024) / per_level);
    }
}
#endif

}
}
