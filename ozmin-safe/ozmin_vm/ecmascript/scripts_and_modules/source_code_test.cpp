/*
 * Drives the parse wrapper from source text to outcome and checks which texts pass, which fail and
 * with what message. Most tests go through one helper that parses and analyses a text and flattens
 * the result to a string, so tables of cases can compare it directly. Others call the two steps
 * separately to see where a refusal or an interrupt takes effect. The last tests build very deep
 * texts and run them on threads of a chosen stack size, where the accepted results are a full
 * analysis or the diagnostic for too deep nesting.
 */
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"
#include "platform/thread.h"

namespace ozmin::vm {
namespace {

// Spelled out instead of taken from `source_texts`, so that a change to the message text shows up
// as a failing test.
constexpr std::string_view too_deep = "Source text nests too deeply to be parsed";

// "ok", or the messages of the diagnostics joined by " | ".
std::string outcome_of(std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt = std::nullopt)
{
    // The arena must outlive the result, whose program lies in it; the function therefore returns
    // a string of its own and nothing that points into the parse.
    vellum::StringArena arena;
    auto const result = parse_and_analyse(arena, text, source, interrupt);
    if (result.ok()) {
        return "ok";
    }
    std::string joined;
    for (auto const& diagnostic : result.diagnostics()) {
        // The separator is left out before the first message, while `joined` is still empty.
        joined += joined.empty() ? "" : " | ";
        joined += diagnostic.message;
    }
    return joined;
}

constexpr SourceDescription script { SourceKind::Script };
constexpr SourceDescription module { SourceKind::Module };
constexpr SourceDescription sloppy_direct_eval { SourceKind::DirectEval, StrictCaller::No };
constexpr SourceDescription strict_direct_eval { SourceKind::DirectEval, StrictCaller::Yes };
constexpr SourceDescription indirect_eval { SourceKind::IndirectEval };

// One row of a table. A false `ok` accepts a failure with whatever message, so such a row proves
// that the text is refused but not for which reason.
struct OutcomeCase {
    std::string_view text;
    SourceDescription source;
    bool ok;
};

// The rows separate strictness from the goal. `with` and the octal `010` fail because the code is
// strict, while `export` and `import` fail because the goal is script. A variable named `await`
// and an HTML-like comment pass in strict eval code, which they could not do under the module
// goal.
TEST(ParseWrapper, parses_strict_eval_code_as_a_strict_script)
{
    // Mended: the module goal accepted `export` and refused `await` names and HTML-like
    // comments in eval code of a strict caller.
    OutcomeCase const cases[] = {
        { "with (o) {}", sloppy_direct_eval, true },
        { "with (o) {}", strict_direct_eval, false },
        { "var x = 010;", strict_direct_eval, false },
        { "function f() { arguments = 1; }", strict_direct_eval, false },
        { "export var x;", strict_direct_eval, false },
        { "import x from 'y';", strict_direct_eval, false },
        { "var await = 1; await;", strict_direct_eval, true },
        { "x <!-- an HTML-like comment\n", strict_direct_eval, true },
        { "await;", module, false },
        { "export var x;", module, true },
        { "export var x;", script, false },
        { "with (o) {}", module, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as kind " + std::to_string(static_cast<int>(c.source.kind)) + " strict "
            + std::to_string(static_cast<int>(c.source.strict_caller)));
        auto const outcome = outcome_of(c.text, c.source);
        // The joined messages are printed on a mismatch, which tells an unexpected error from a
        // missing one.
        EXPECT_EQ(outcome == "ok", c.ok) << outcome;
    }
}

// A context error is dropped when no function declaration, function expression or static block of
// the eval code encloses the construct. An arrow function is not among those, so `() =>
// new.target` passes just as the bare `new.target` does. The indirect eval row with a strict
// caller passes `with` because the caller's strictness counts for direct eval alone.
TEST(ParseWrapper, leaves_context_errors_of_direct_eval_to_the_caller)
{
    OutcomeCase const cases[] = {
        { "new.target", sloppy_direct_eval, true },
        { "() => new.target", sloppy_direct_eval, true },
        { "super.x", sloppy_direct_eval, true },
        { "super()", sloppy_direct_eval, true },
        { "new.target", strict_direct_eval, true },
        { "with (o) {}", SourceDescription { SourceKind::IndirectEval, StrictCaller::Yes }, true },
        // Inside a function or a static block of the eval code itself the error stands.
        { "function f() { super.x; }", sloppy_direct_eval, false },
        { "class C { static { super(); } }", sloppy_direct_eval, false },
        { "class C { m() { super(); } }", sloppy_direct_eval, false },
        // Only direct eval leaves them out.
        { "new.target", indirect_eval, false },
        { "new.target", script, false },
        { "super.x", script, false },
        { "super()", module, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as kind " + std::to_string(static_cast<int>(c.source.kind)));
        auto const outcome = outcome_of(c.text, c.source);
        EXPECT_EQ(outcome == "ok", c.ok) << outcome;
    }
}

TEST(ParseWrapper, keeps_a_context_error_without_a_label_and_the_order_of_the_rest)
{
    vellum::StringArena arena;
    // The text hardly matters here: it supplies a real node table, with no `new.target` in it, for
    // the hand-made diagnostics to be looked up in.
    auto const analysed = parse_and_analyse(arena, "x", script, std::nullopt);
    ASSERT_TRUE(analysed.ok());
    auto const& nodes = analysed.analysed.semantic->nodes;
    std::vector<vellum::Diagnostic> list;
    list.push_back(vellum::make_diagnostic("first"));
    list.push_back(vellum::make_diagnostic("Unexpected new.target expression"));
    // Unlike the entry before it, this one has a label, so it is looked up by the offset 0 instead
    // of being kept for lack of a position.
    list.push_back(vellum::make_diagnostic("Unexpected new.target expression", vellum::Span { 0, 1 }));
    list.push_back(vellum::make_diagnostic("last", vellum::Span { 0, 1 }));
    retain_context_errors(nodes, list);
    // No meta property starts at 0, so the labelled one stands too.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].message, "first");
    EXPECT_EQ(list[3].message, "last");
}

TEST(ParseWrapper, reserves_the_tables_for_the_counts_of_the_whole_tree)
{
    // The counts the parse takes item by item are those of a walk over the finished tree:
    // every column is reserved exactly once, for exactly what the analysis records.
    struct Case {
        std::string_view text;
        SourceDescription source;
    };
    Case const cases[] = {
        { "", script },
        { "#!/usr/bin/env node\n'use strict'; 'b'; let a = b; function f(x) { return x + a; }", script },
        { "import d from 'm'; export class C extends d { #p = 1; m() { return this.#p; } }; export { d as e };",
            SourceDescription { SourceKind::Module } },
        { "var a = 1; var a = 2; for (const k in {}) { try { k(); } catch ({ e }) {} }", script },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        vellum::StringArena arena;
        auto const result = parse_and_analyse(arena, c.text, c.source, std::nullopt);
        // Both optionals are read below, and they are sure to hold values only after a success.
        ASSERT_TRUE(result.ok());
        auto const& parse = *result.parsed.parse;
        // An independent count: this walks the finished tree, whereas `parse_and_analyse` added up
        // the items during the parse. Both are told about the hashbang in the same way.
        auto const stats = vellum::semantic::Stats::count(*parse.program, parse.hashbang.has_value());
        auto const& semantic = *result.analysed.semantic;
        // Capacity equal to the count means the reservation was exact and the column never grew;
        // the size check after it shows that the rows were also all used.
        EXPECT_EQ(semantic.nodes.capacity_for_testing(), stats.nodes);
        EXPECT_EQ(semantic.nodes.size(), stats.nodes);
        EXPECT_EQ(semantic.scoping.scope_capacity_for_testing(), stats.scopes);
        EXPECT_EQ(semantic.scoping.symbol_capacity_for_testing(), stats.symbols);
        EXPECT_EQ(semantic.scoping.reference_capacity_for_testing(), stats.references);
    }
}

TEST(ParseWrapper, refuses_a_too_deep_text_before_the_parse)
{
    // 3000 parentheses are the first count that the pre-scan refuses; 2999 still pass.
    std::string deep(3000, '(');
    deep += "a";
    deep += std::string(3000, ')');
    vellum::StringArena arena;
    auto const parsed = parse_source_with_nesting_limit(arena, deep, script, std::nullopt);
    // The pre-scan returns before the parser is called, so there is no parse at all, not an empty
    // or aborted one.
    EXPECT_FALSE(parsed.parse.has_value());
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(parsed.diagnostics[0].message, too_deep);
    EXPECT_TRUE(parsed.diagnostics[0].labels.empty());
    // One level less is parsed (the deepest nests are analysed below, on a widget thread).
    vellum::StringArena other;
    // Cutting the first and the last character takes one parenthesis from each side, which leaves
    // 2999 pairs around `a`.
    auto const admitted = parse_source_with_nesting_limit(other, deep.substr(1, deep.size() - 2), script, std::nullopt);
    ASSERT_TRUE(admitted.parse.has_value());
}

TEST(ParseWrapper, gives_one_interrupted_diagnostic_whichever_step_was_stopped)
{
    // Enough tokens for the parser's first poll, and an error it would report after it.
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "a;";
    }
    text += "1 = 2;";
    int polls = 0;
    // The callback asks for a stop at its first poll and counts the polls through `data`. The
    // lambda captures nothing, since the count reaches it through that pointer.
    vellum::lexer::InterruptCallback const stop { &polls, [](void* data) {
                                                     ++*static_cast<int*>(data);
                                                     return true;
                                                 } };
    vellum::StringArena arena;
    auto const parsed = parse_source_with_nesting_limit(arena, text, script, stop);
    EXPECT_TRUE(parsed.interrupted);
    // The invalid assignment at the end must not add a second entry: `is_interrupted` recognises
    // the list by its single diagnostic.
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(parsed.diagnostics[0].message, "Script terminated: interrupted");
    EXPECT_TRUE(parsed.diagnostics[0].labels.empty());
    // Shows that the callback was really asked.
    EXPECT_GT(polls, 0);

    // The analysis polls on its own: a clean parse, then a stop.
    std::string clean;
    for (int i = 0; i < 5000; ++i) {
        clean += "a;";
    }
    // Parsed without a callback, so the stop that follows can come from the analysis alone.
    auto fine = parse_source_with_nesting_limit(arena, clean, script, std::nullopt);
    ASSERT_TRUE(fine.ok());
    auto parse = std::move(fine.parse);
    auto const analysed = build_semantic_for_program(*parse, clean, script, stop);
    EXPECT_TRUE(analysed.interrupted);
    ASSERT_EQ(analysed.diagnostics.size(), 1u);
    EXPECT_EQ(analysed.diagnostics[0].message, "Script terminated: interrupted");
}

// Runs `body` on a new thread with the given stack and waits for it, so the body may capture the
// caller's locals by reference. If the thread can't be started, the assertion leaves just this
// helper; the caller's outcome then stays empty and fails its own check too.
void run_on_thread(std::size_t stack_bytes, std::function<void()> body)
{
    auto thread = platform::Thread::spawn("parse wrapper", stack_bytes, std::move(body));
    ASSERT_TRUE(thread.has_value()) << thread.error().text();
    thread->join();
}

TEST(ParseWrapper, takes_every_million_long_chain_and_nest_or_refuses_it_as_too_deep)
{
    for (std::size_t const stack_bytes : { std::size_t { 8 } << 20, std::size_t { 1 } << 20 }) {
        for (auto const& shape : vellum::testing::chain_shapes) {
            std::string text;
            std::size_t const unit = shape.prefix.size() + shape.suffix.size();
            // A million repeats, or fewer where the text would pass 16 MiB: a unit of 2 bytes gets
            // the full million, one of 20 bytes gets 838860. Units of up to 16 bytes are not cut.
            std::size_t const count = std::min<std::size_t>(1'000'000, (16u << 20) / unit);
            text.reserve(unit * count + shape.middle.size());
            for (std::size_t i = 0; i < count; ++i) {
                text += shape.prefix;
            }
            text += shape.middle;
            for (std::size_t i = 0; i < count; ++i) {
                text += shape.suffix;
            }
            SCOPED_TRACE(std::string(shape.prefix) + "|" + std::string(shape.middle) + "|" + std::string(shape.suffix)
                + " on " + std::to_string(stack_bytes >> 20) + " MiB");
            std::string outcome;
            run_on_thread(stack_bytes, [&] { outcome = outcome_of(text, script); });
            // Either answer is right, as the shapes differ in how they nest. What is ruled out is
            // another error, or a stack overflow, which would end the whole test process.
            if (outcome != "ok") {
                EXPECT_EQ(outcome, too_deep);
            }
        }
    }
}

TEST(ParseWrapper, analyses_the_deepest_admitted_nests_on_a_widget_thread)
{
    struct Shape {
        std::string_view name;
        std::string_view open;
        std::string_view middle;
        std::string_view close;
    };
    Shape const shapes[] = {
        { "parentheses", "(", "a", ")" },
        { "arrays", "[", "", "]" },
        { "functions", "function f(){", "", "}" },
        { "blocks", "{", "", "}" },
        { "objects", "({a:", "0", "})" },
        { "arrows", "a=>", "0", "" },
        { "classes", "class A{m(){", "", "}}" },
    };
    for (auto const& shape : shapes) {
        // The deepest nest of the shape that the pre-scan admits.
        std::size_t depth = 0;
        // Repeats the opening and closing parts around one middle: two levels of functions give
        // `function f(){function f(){}}`. Arrows have no closing part, so two levels give
        // `a=>a=>0`.
        auto const build = [&](std::size_t levels) {
            std::string text;
            for (std::size_t i = 0; i < levels; ++i) {
                text += shape.open;
            }
            text += shape.middle;
            for (std::size_t i = 0; i < levels; ++i) {
                text += shape.close;
            }
            return text;
        };
        // Binary search for the largest admitted depth, which relies on each depth below an
        // admitted one being admitted too. For parentheses the first probe is 2001, admitted, the
        // next 3001, refused, and the search ends at 2999.
        std::size_t low = 1;
        std::size_t high = 4000;
        while (low < high) {
            // Rounded up so that the range always shrinks: with low 1 and high 2 it probes 2,
            // whereas rounding down would probe 1 again and never end.
            auto const mid = (low + high + 1) / 2;
            if (!scan_source_nesting(build(mid)).too_deep) {
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        depth = low;
        SCOPED_TRACE(std::string(shape.name) + " x " + std::to_string(depth));
        // A floor for every shape, so that a stricter pre-scan can't pass unnoticed by making the
        // nests below shallow.
        EXPECT_GE(depth, 900u);
        std::string outcome;
        run_on_thread(8u << 20, [&] { outcome = outcome_of(build(depth), script); });
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' frames are several times larger: the stack check may stop first.
        if (outcome != "ok") {
            EXPECT_EQ(outcome, too_deep);
        }
#else
        EXPECT_EQ(outcome, "ok");
#endif
        // One level more must be refused. This also proves that the search found a real limit and
        // did not merely stop at its upper bound of 4000.
        EXPECT_EQ(outcome_of(build(depth + 1), script), too_deep);
    }
}

}
}
