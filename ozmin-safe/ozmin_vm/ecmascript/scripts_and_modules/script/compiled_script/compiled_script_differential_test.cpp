// The transfer changes nothing: every script of a corpus (the compiler's golden sources and the
// test262 harness files) is compiled once from source, and once exported from one engine, written
// to bytes, read back and imported into a fresh engine; both give the same listings and, run
// under the same step bound, the same outcome.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_bytes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm {

namespace {

// Stops a run after a fixed number of limit checks, so that loops without end end alike.
class BoundedHooks final : public HostHooks {
public:
    // Calls 1 to 200 answer false and call 201 onwards answers true. The count belongs to one
    // engine and is never reset, so parsing and running draw on the same allowance.
    bool poll_interrupt() const override { return ++m_polls > 200; }

private:
    mutable int m_polls { 0 };
};

// One complete engine with its own heap, realm and interpreter, so two of them can be compared
// without sharing state. The agent points at the `hooks` member, so an Engine has to stay where it
// was constructed.
struct Engine {
    Engine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        agent.host_hooks = &hooks;
        realm = create_realm(agent).realm;
        interpreter = std::make_unique<bytecode::Interpreter>(agent, stress.options());
        stress.start(agent);
    }

    // Joins the listings of the executables from `first` onwards into one string. Sorting them
    // makes the result independent of heap positions, which may differ between compiling a script
    // and importing it.
    std::string listings()
    {
        std::vector<std::string> each;
        for (size_t i = first; i < agent.heap.executables.size(); ++i) {
            ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
            // The stress mode's dead fillers have no code.
            if (record.code != nullptr) {
                each.push_back(bytecode::list_executable_record(agent.heap, record));
            }
        }
        std::sort(each.begin(), each.end());
        std::string out;
        for (std::string const& listing : each) {
            out += listing + "\n--\n";
        }
        return out;
    }

    // Reduces a run to a string that can be compared across engines, where the values themselves
    // belong to different heaps. A thrown object is represented by its `message` property, any
    // other thrown value by its own text.
    std::string evaluate(ScriptIndex script)
    {
        auto result = script_evaluation(agent, script);
        if (!result.is_error()) {
            return "value: " + text(*result);
        }
        Value thrown = result.error().value;
        auto object = Object::try_from(thrown);
        if (!object.has_value()) {
            return "throws " + text(thrown);
        }
        return "throws " + text(get(agent, *object, property_key_from_str(agent.heap, "message")));
    }

    // Takes a result rather than a value so that `evaluate` can pass on a `get` that itself
    // failed. An error, an empty value or an agent that is no longer running gives "?", tested
    // before the conversion because that can run script code.
    std::string text(JsResult<Value> value)
    {
        if (value.is_error() || value->is_empty() || agent.termination != TerminationState::Running) {
            return "?";
        }
        // Converting a symbol to a string throws in ECMAScript, so symbols get a fixed word.
        if (value->is_symbol()) {
            return "symbol";
        }
        auto string = to_string(agent, *value);
        return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
    }

    char stack_mark = 0;
    BoundedHooks hooks;
    Agent agent;
    RealmIndex realm;
    testing::EnvironmentStress stress;
    std::unique_ptr<bytecode::Interpreter> interpreter;
    // Heap position where `listings` starts. `compare` sets it after construction and before the
    // script arrives, which leaves out the executables made while the engine was set up.
    size_t first { 0 };
};

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string.
std::string file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The C++ string literal's text, for the simple escapes the golden tables use.
std::string unescape(std::string const& literal)
{
    std::string out;
    for (size_t i = 0; i < literal.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is copied as it is.
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        char const next = literal[++i];
        switch (next) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            size_t used = 0;
            // Reads at most two hex digits after the `x`. For `\x41` the value is 65 and `used` is
            // 2, which leaves `i` on the last digit for the loop to step past.
            int value = std::stoi(literal.substr(i + 1, 2), &used, 16);
            out += char(value);
            i += used;
            break;
        }
        default:
            out += next;
        }
    }
    return out;
}

// The C++ string literal that starts at `at` (its opening quote), escapes kept; none when the
// line has no closed literal there.
std::optional<std::string> literal_at(std::string const& line, size_t at)
{
    if (at >= line.size() || line[at] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = at + 1; i < line.size(); ++i) {
        // An escape is copied as a pair, so an escaped quote does not end the literal. Keeping the
        // backslash also keeps the returned length equal to the width in the line, which
        // `golden_sources` uses to find the next column.
        if (line[i] == '\\' && i + 1 < line.size()) {
            out += line[i];
            out += line[++i];
            continue;
        }
        if (line[i] == '"') {
            return out;
        }
        out += line[i];
    }
    return std::nullopt;
}

// The sources of the golden tables: the second string of every `{ "name", "source", ...` row.
std::vector<std::string> golden_sources()
{
    std::vector<std::string> out;
    std::filesystem::path const folder
        = std::filesystem::path(OZMIN_SOURCE_ROOT) / "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler";
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        if (name.rfind("golden_", 0) != 0) {
            continue;
        }
        std::istringstream lines(file_text(entry.path()));
        std::string line;
        while (std::getline(lines, line)) {
            size_t const open = line.find_first_not_of(' ');
            if (open == std::string::npos || line.compare(open, 3, "{ \"") != 0) {
                continue;
            }
            auto const row_name = literal_at(line, open + 2);
            if (!row_name.has_value()) {
                continue;
            }
            // Skips the brace and space, the name and its two quotes. With `open` at 4 and the
            // name `ab`, the opening quote is at 6 and `next` is 10, the position of the comma.
            // The name literal was closed, so `next` is at most the line's length and the
            // `compare` below cannot throw.
            size_t const next = open + 2 + row_name->size() + 2;
            if (line.compare(next, 3, ", \"") != 0) {
                continue;
            }
            if (auto source = literal_at(line, next + 2)) {
                out.push_back(unescape(*source));
            }
        }
    }
    // Directory order is unspecified; sorting gives the same sequence of sources on every run.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> harness_sources()
{
    std::vector<std::string> out;
    std::filesystem::path const folder = "/work/suites/test262/harness";
    // A missing folder gives an empty list, which the harness test takes as its signal to skip.
    if (!std::filesystem::is_directory(folder)) {
        return out;
    }
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".js") {
            out.push_back(file_text(entry.path()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the two roads of one source; answers whether the source compiled and exported.
bool compare(std::string const& source)
{
    Engine direct;
    direct.first = direct.agent.heap.executables.size();
    auto parsed = parse_script(direct.agent, source, direct.realm, 0);
    // A source that does not parse is no failure here; the caller decides how many of these it
    // accepts.
    if (parsed.script.is_none()) {
        return false;
    }
    // Taken before the script runs, so executables that a run might add are not in it. The target
    // engine is listed before its run too.
    std::string const listing = direct.listings();

    auto exporting = std::make_unique<Engine>();
    auto exported_parse = parse_script(exporting->agent, source, exporting->realm, 0);
    EXPECT_FALSE(exported_parse.script.is_none());
    auto exported = export_compiled_script(exporting->agent, exported_parse.script);
    if (!exported.has_value()) {
        ADD_FAILURE() << "refused: " << exported.error();
        return false;
    }
    std::vector<uint8_t> const bytes = encode_compiled_script(*exported);
    // Destroys the exporting engine and its heap before the bytes are read, so the imported script
    // cannot depend on anything still living there.
    exporting.reset();
    auto decoded = decode_compiled_script(bytes);
    EXPECT_TRUE(decoded.has_value()) << (decoded.has_value() ? "" : decoded.error());
    if (!decoded.has_value()) {
        return false;
    }
    Engine target;
    target.first = target.agent.heap.executables.size();
    // Gives the import a running execution context in the target realm. It is popped again before
    // the evaluation, so the script does not start on top of an extra context.
    target.agent.execution_context_stack.push_back(ExecutionContext { Value(), std::nullopt, Value(), target.realm });
    ScriptIndex imported = import_compiled_script(target.agent, target.realm, *decoded);
    target.agent.execution_context_stack.pop_back();
    EXPECT_EQ(target.listings(), listing);
    // The two calls may happen in either order, which does not matter because each runs in its own
    // engine.
    EXPECT_EQ(target.evaluate(imported), direct.evaluate(parsed.script));
    return true;
}

TEST(CompiledScriptDifferential, the_golden_sources_list_and_run_alike_from_source_and_transferred)
{
    auto const sources = golden_sources();
    // Without a minimum, a moved folder or a changed row layout would leave nothing to compare.
    ASSERT_GT(sources.size(), 100u);
    size_t compared = 0;
    for (std::string const& source : sources) {
        SCOPED_TRACE(source);
        compared += compare(source) ? 1 : 0;
    }
    // Sources that do not compile are tolerated up to a point: of 101 sources, at least 51 have to
    // make the whole trip.
    EXPECT_GT(compared, sources.size() / 2);
}

TEST(CompiledScriptDifferential, the_test262_harness_files_list_and_run_alike_from_source_and_transferred)
{
    auto const sources = harness_sources();
    if (sources.empty()) {
        GTEST_SKIP() << "no test262 checkout at /work/suites/test262";
    }
    for (std::string const& source : sources) {
        SCOPED_TRACE(source.substr(0, 200));
        // Stricter than the golden test: each harness file has to parse, export and decode.
        EXPECT_TRUE(compare(source));
    }
}

}

}
