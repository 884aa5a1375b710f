// The expression compiler at its limits: the binding-site table, sources whose expressions
// chain or nest a million deep, and the identifier test object literals ask of `undefined`.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// Counts matches that do not overlap: each search resumes after the end of the last match, so "aa"
// is found twice in "aaaa". The part must not be empty, as the search would then stay at the same
// position.
size_t count_of(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Reserves the whole length first, so a source with a million parts is built without the string
// growing step by step.
std::string repeated(std::string_view part, size_t times)
{
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

TEST(ExpressionLimits, reads_past_the_full_site_table_resolve_by_name)
{
    // 65,536 sites fit; the 65,537th read of a global resolves through its lookup cache.
    std::string const source = repeated("x;", 65537);
    auto const listing = testing::compile_and_list(source, false);
    // The listing runs to more than 65,536 instructions, so a failure prints only its first 200
    // characters.
    ASSERT_TRUE(listing.compiled) << listing.text.substr(0, 200);
    EXPECT_EQ(count_of(listing.text, "GetGlobalAtSite(x, "), 65536u);
    // The cache index is 0 because the one read that found no free site is also the first to ask
    // for a lookup cache.
    EXPECT_EQ(count_of(listing.text, "ResolveBindingWithCache(x, 0)"), 1u);
    // Sites are numbered from 0, so 65535 is both the last entry of the table and the largest
    // index a 16-bit operand can hold.
    EXPECT_EQ(count_of(listing.text, "GetGlobalAtSite(x, 65535)"), 1u);
}

TEST(ExpressionLimits, the_function_table_holds_65536_entries)
{
    Agent agent;
    ExecutableContext context(agent);
    for (uint32_t i = 0; i < 65536; ++i) {
        // Each call appends a function entry, so the indices written run from 0 to 65535, the full
        // range of a 16-bit operand.
        add_instruction_with_function(context, Opcode::ObjectDefineMethod, {}, 1);
    }
    EXPECT_FALSE(context.limit_error());
    // Taken before the extra instruction is added, so it is the offset of that opcode. The
    // function index then lies at offset 1 from it and the second operand at offset 3.
    uint32_t const last = context.position();
    add_instruction_with_function(context, Opcode::ObjectDefineMethod, {}, 1);
    EXPECT_EQ(context.limit_error(), texts::too_many_functions);
    // The entry that does not fit is kept, its operand written as 0.
    EXPECT_EQ(context.tables().functions.size(), 65537u);
    EXPECT_EQ(read_u16(context.code().data() + last + 1), 0);
    // The second operand still reads 1, so the instruction keeps its full length and layout
    // although its function index did not fit.
    EXPECT_EQ(read_u16(context.code().data() + last + 3), 1);
}

// Does not fix which outcome a source has. Refusal by the front end, the too-deep error and
// finished code all pass; what fails is a crash, a different compile error or an empty unit.
TEST(ExpressionLimits, chains_and_nests_a_million_long_compile_or_end_in_a_syntax_error)
{
    constexpr size_t length = 1000000;
    struct Case {
        std::string_view name;
        std::string source;
    };
    // The sources differ in the shape of their trees: `a+a+a` nests to the left, `a**a**a` and
    // `a=a=1` nest to the right, and accesses and calls wrap the expression before them once for
    // each step.
    std::vector<Case> const cases = {
        { "additions", repeated("a+", length) + "a" },
        { "string concatenation", "'s'+" + repeated("a+", length) + "a" },
        { "a comma list", repeated("a,", length) + "a" },
        { "logical operators", repeated("a||", length) + "a" },
        { "nullish operators", repeated("a??", length) + "a" },
        { "exponentiation", repeated("a**", length) + "a" },
        { "assignments", repeated("a=", length) + "1" },
        { "conditionals", repeated("a?b:", length) + "c" },
        { "unary operators", repeated("-", length) + "a" },
        { "typeof", repeated("typeof ", length) + "a" },
        { "member accesses", "a" + repeated(".b", length) },
        { "an optional chain", "a" + repeated("?.b", length) },
        { "calls", "f" + repeated("()", length) },
        { "new", repeated("new ", length) + "f" },
        { "computed members", "a" + repeated("[0]", length) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        vellum::StringArena arena;
        auto const analysed
            = parse_and_analyse(arena, c.source, SourceDescription { SourceKind::Script }, std::nullopt);
        if (!analysed.ok()) {
            // The front end refused it with a diagnostic.
            continue;
        }
        auto const& semantic = *analysed.analysed.semantic;
        ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
        Agent agent;
        CompileContext context(agent);
        context.analysis = &analysis;
        compile_program_body(*analysed.parsed.parse->program, context);
        if (context.compile_error) {
            // Depth is the one reason for which the compiler may give up on these sources.
            EXPECT_EQ(*context.compile_error, texts::source_too_deep);
        } else {
            EXPECT_FALSE(context.executable.code().empty());
        }
        (void)finish(context);
    }
}

// Every IdentifierReference named `name` in the analysed source, in source order.
std::vector<vellum::ast::Node const*> references_named(vellum::semantic::NodeTable const& nodes, std::string_view name)
{
    std::vector<vellum::ast::Node const*> found;
    // Walks the table by node id and skips ids that have no node. The kind test leaves out names
    // that are declared, such as a parameter called `undefined`.
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        auto const* node = nodes.node(vellum::semantic::NodeId::from_u32(i));
        if (node != nullptr && node->kind == vellum::ast::NodeKind::IdentifierReference && node->text_view() == name) {
            found.push_back(node);
        }
    }
    return found;
}

TEST(IdentifierClassification, undefined_names_the_global_binding_only_where_nothing_shadows_it)
{
    struct Case {
        std::string_view source;
        bool global;
    };
    // A parameter or a `let` shadows the global outright. The object of a `with` may have a
    // property of that name, and a direct `eval` in sloppy code may declare a `var` of it, so in
    // those two the answer must be false although no shadowing binding can be seen in the source.
    Case const cases[] = {
        { "undefined;", true },
        { "function f() { return undefined; }", true },
        { "function f(undefined) { return undefined; }", false },
        { "{ let undefined = 1; undefined; }", false },
        { "with (o) { undefined; }", false },
        { "function f(s) { eval(s); return undefined; }", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        vellum::StringArena arena;
        auto const analysed
            = parse_and_analyse(arena, c.source, SourceDescription { SourceKind::Script }, std::nullopt);
        ASSERT_TRUE(analysed.ok());
        auto const& semantic = *analysed.analysed.semantic;
        ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
        Agent agent;
        CompileContext context(agent);
        context.analysis = &analysis;
        auto const references = references_named(semantic.nodes, "undefined");
        // Guards the call of back() below, which needs at least one element.
        ASSERT_FALSE(references.empty());
        EXPECT_EQ(resolves_to_global_binding(*references.back(), context), c.global);
    }
}

}
}
