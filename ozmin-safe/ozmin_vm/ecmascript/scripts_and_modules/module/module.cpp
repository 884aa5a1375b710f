/*
 * Turns module source into a heap record and carries that record through loading, linking and
 * evaluation, including dynamic `import()`. Parsing compiles a body and a prologue and gathers the
 * import and export entries; loading fills in which module answers each request, which linking and
 * export resolution then rely on. Linking and evaluation walk the graph depth first on explicit
 * stacks and group import cycles, with the record's status deciding which step may run. Modules
 * that await finish later through promise reactions, which re-enter here by a step number. Handles
 * are rooted or read again from their records around calls that may allocate or run script.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/module/module.h"

#include <algorithm>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

using vellum::ast::DeclarationKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;

namespace {

// Names are compared by their bits throughout export resolution, so this relies on equal texts
// being interned to one and the same Value.
bool same_value(Value a, Value b) { return a.bits() == b.bits(); }

bool is_text(Heap& heap, Value string, std::string_view text) { return string_bytes(heap, string) == text; }

// The reference points into the heap's module table, so the code below generally asks for it again
// after a call that can allocate or run script instead of holding on to it.
SourceTextModuleRecord& record_of(Heap& heap, SourceTextModuleIndex module) { return heap.source_text_modules[module]; }

// The string value of a name in an import or export clause: an identifier's text or a string
// literal's value.
Value name_value(Agent& agent, Node const* name)
{
    // A string literal name such as `export { x as "a b" }` may contain lone surrogates, which the
    // plain identifier path has no flag for.
    if (name->kind == NodeKind::StringLiteral) {
        return bytecode::js_string_from_ast_text(
            agent, name->text_view(), name->has(vellum::ast::NodeFlags::LoneSurrogates));
    }
    return agent.heap.string_from_str(name->text_view());
}

// Whether the module body awaits at its top level: an `await` or a `for await` outside every
// function (class bodies hold only functions and initialisers, which are function
// boundaries too). An explicit stack walks the tree.
bool has_top_level_await(Node const& program)
{
    // Null entries may be pushed freely, because optional children are absent in many nodes; they
    // are dropped when popped.
    std::vector<Node const*> pending(program.list.begin(), program.list.end());
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        if (node == nullptr) {
            continue;
        }
        switch (node->kind) {
        case NodeKind::AwaitExpression:
            return true;
        case NodeKind::ForOfStatement:
            if (node->has(vellum::ast::NodeFlags::Await)) {
                return true;
            }
            break;
        // An `await` inside a function belongs to that function, so the whole subtree is skipped,
        // parameters included.
        case NodeKind::FunctionDeclaration:
        case NodeKind::FunctionExpression:
        case NodeKind::ArrowFunctionExpression:
            continue;
        case NodeKind::ClassDeclaration:
        case NodeKind::ClassExpression:
            // The heritage runs in the module body; the elements do not, except computed keys.
            pending.push_back(node->b);
            for (Node const* element : node->list) {
                if (element != nullptr && element->has(vellum::ast::NodeFlags::Computed)) {
                    pending.push_back(element->a);
                }
            }
            continue;
        default:
            break;
        }
        // The node's size tells which child fields its kind really has: `a` from 40 bytes, `b`
        // from 48, `c` from 56. A kind of 48 bytes therefore has `a` and `b` visited but not `c`.
        // Reading a field beyond the size would read past the node, so these limits must follow
        // the node layout.
        size_t const size = vellum::ast::node_size(node->kind);
        switch (vellum::ast::node_payload(node->kind)) {
        case vellum::ast::Payload::List:
            for (Node const* item : node->list) {
                pending.push_back(item);
            }
            break;
        case vellum::ast::Payload::D:
            pending.push_back(node->d);
            break;
        default:
            break;
        }
        if (size >= 40) {
            pending.push_back(node->a);
        }
        if (size >= 48) {
            pending.push_back(node->b);
        }
        if (size >= 56) {
            pending.push_back(node->c);
        }
    }
    return false;
}

// The attributes of a `with { ... }` clause (none: no clause).
std::vector<std::pair<Value, Value>> clause_attributes(Agent& agent, Node const* clause)
{
    std::vector<std::pair<Value, Value>> attributes;
    if (clause == nullptr) {
        return attributes;
    }
    // Interned names: each is made whole before the next allocation, and the list is handed
    // to the request at once.
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> texts(agent.scoped_roots);
    for (Node const* attribute : clause->list) {
        texts.push_back(name_value(agent, attribute->a));
        texts.push_back(name_value(agent, attribute->b));
    }
    // Keys and values alternate in the flat list: `with { type: "json" }` gives the texts "type",
    // "json" and so one pair.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        attributes.emplace_back(texts.get(i), texts.get(i + 1));
    }
    return attributes;
}

// The request of a declaration's `from` clause, appended to [[RequestedModules]] unless an
// equal request is there already (ECMA-262 ModuleRequests keeps the first of equal ones).
ModuleRequestIndex add_request(
    Agent& agent, Rooted<SourceTextModuleIndex> const& module, Node const* specifier, Node const* attributes_clause)
{
    RootScope scope(agent.scoped_roots);
    // The specifier is rooted because making the attribute strings can allocate before the request
    // takes hold of it.
    Rooted<Value> text(agent.scoped_roots, name_value(agent, specifier));
    auto attributes = clause_attributes(agent, attributes_clause);
    ModuleRequestIndex request = module_request_create(agent, text.get(), std::move(attributes));
    auto& record = record_of(agent.heap, module.get());
    bool const present
        = std::any_of(record.requested_modules.begin(), record.requested_modules.end(), [&](ModuleRequestIndex other) {
              return module_requests_equal(agent.heap.module_requests[other], agent.heap.module_requests[request]);
          });
    // A duplicate is still returned to the caller, although only its equal is in the list. An
    // entry holding the duplicate's index works all the same, since `get_imported_module` matches
    // requests by content and not by index.
    if (!present) {
        record.requested_modules.push_back(request);
    }
    return request;
}

// The string is made before the record is looked up, so the reference into the module table is not
// held across the allocation. The binding itself is created later, by `initialize_environment`.
void add_lexical(Agent& agent, Rooted<SourceTextModuleIndex> const& module, std::string_view name, bool is_constant)
{
    Value value = agent.heap.string_from_str(name);
    record_of(agent.heap, module.get()).lexical_declarations.push_back({ value, is_constant });
}

// Takes finished values and makes no strings itself; a caller that needs two names has to keep the
// first one rooted while it makes the second.
void add_local_export(Agent& agent, Rooted<SourceTextModuleIndex> const& module, Value export_name, Value local_name)
{
    record_of(agent.heap, module.get()).local_export_entries.push_back({ export_name, local_name });
}

// The import and export entries, requests and declarations of the module body, stored into
// the record as they are made.
void gather_entries(Agent& agent, Rooted<SourceTextModuleIndex> const& module, Node const& program)
{
    // Imports first, so that an export list can see where each imported name comes from. The
    // names of a declaration are made before its request, which is stored at once.
    for (Node const* statement : program.list) {
        if (statement->kind == NodeKind::ImportDeclaration) {
            RootScope scope(agent.scoped_roots);
            RootedVector<Value> names(agent.scoped_roots);
            // Names are collected as pairs of local name and imported name. `import d, { x as y }
            // from "m"` gives d, "default", y, x. A namespace import has an empty Value as its
            // imported name, and that emptiness is what later tells it from a named import.
            for (Node const* specifier : statement->list) {
                switch (specifier->kind) {
                case NodeKind::ImportSpecifier:
                    names.push_back(name_value(agent, specifier->b));
                    names.push_back(name_value(agent, specifier->a));
                    break;
                case NodeKind::ImportDefaultSpecifier:
                    names.push_back(name_value(agent, specifier->a));
                    names.push_back(agent.heap.string_from_str("default"));
                    break;
                default:
                    names.push_back(name_value(agent, specifier->a));
                    names.push_back(Value());
                    break;
                }
            }
            ModuleRequestIndex request = add_request(agent, module, statement->a, statement->b);
            auto& entries = record_of(agent.heap, module.get()).import_entries;
            // The pairs become entries only now because each entry needs the request, and all the
            // names of one declaration share it.
            for (size_t i = 0; i + 1 < names.size(); i += 2) {
                entries.push_back({ names.get(i), names.get(i + 1), request });
            }
        } else if (statement->kind == NodeKind::ExportAllDeclaration
            || statement->kind == NodeKind::ExportNamedDeclaration) {
            // The requests of `export ... from` take their places in source order.
            Node const* source = statement->b;
            // An `export { x }` without a `from` clause has no source and asks for no module.
            if (source != nullptr) {
                add_request(agent, module, source, statement->c);
            }
        }
    }
    for (Node const* statement : program.list) {
        switch (statement->kind) {
        case NodeKind::VariableDeclaration:
            // `var` names are left to the walk at the end of the function, which also finds those
            // nested in blocks; only `let` and `const` style declarations become lexical entries
            // here.
            if (DeclarationKind(statement->op) != DeclarationKind::Var) {
                bool const is_constant = DeclarationKind(statement->op) == DeclarationKind::Const;
                for (Node const* declarator : statement->list) {
                    for_each_bound_identifier(declarator->a, [&](Node const* identifier) {
                        add_lexical(agent, module, identifier->text_view(), is_constant);
                    });
                }
            }
            break;
        case NodeKind::ClassDeclaration:
            add_lexical(agent, module, statement->a->text_view(), false);
            break;
        case NodeKind::FunctionDeclaration:
            add_lexical(agent, module, statement->a->text_view(), false);
            break;
        case NodeKind::ExportAllDeclaration: {
            RootScope scope(agent.scoped_roots);
            Rooted<Value> exported(
                agent.scoped_roots, statement->a == nullptr ? Value() : name_value(agent, statement->a));
            // The first pass already listed an equal request, so this call only yields an index
            // for the entry and leaves the order of the requested modules unchanged.
            ModuleRequestIndex request = add_request(agent, module, statement->b, statement->c);
            auto& record = record_of(agent.heap, module.get());
            // `export * from "m"` records just the request, as its names are known only once the
            // target is loaded. `export * as ns from "m"` is an indirect export with an empty
            // import name, which resolves to the target's namespace.
            if (statement->a == nullptr) {
                record.star_export_entries.push_back(request);
            } else {
                record.indirect_export_entries.push_back({ exported.get(), Value(), request });
            }
            break;
        }
        case NodeKind::ExportNamedDeclaration: {
            Node const* declaration = statement->a;
            if (declaration != nullptr) {
                // Exports a declaration under its own name. The optional says how to declare it:
                // true for a constant, false for another lexical binding, and no value for `var`,
                // which gets no lexical entry here.
                auto export_own = [&](std::string_view name, std::optional<bool> lexical_constant) {
                    RootScope scope(agent.scoped_roots);
                    Rooted<Value> value(agent.scoped_roots, agent.heap.string_from_str(name));
                    add_local_export(agent, module, value.get(), value.get());
                    if (lexical_constant.has_value()) {
                        record_of(agent.heap, module.get())
                            .lexical_declarations.push_back({ value.get(), *lexical_constant });
                    }
                };
                if (declaration->kind == NodeKind::VariableDeclaration) {
                    auto const kind = DeclarationKind(declaration->op);
                    std::optional<bool> lexical;
                    if (kind != DeclarationKind::Var) {
                        lexical = kind == DeclarationKind::Const;
                    }
                    for (Node const* declarator : declaration->list) {
                        for_each_bound_identifier(declarator->a,
                            [&](Node const* identifier) { export_own(identifier->text_view(), lexical); });
                    }
                } else {
                    export_own(declaration->a->text_view(), false);
                }
                break;
            }
            RootScope scope(agent.scoped_roots);
            RootedVector<Value> names(agent.scoped_roots);
            for (Node const* specifier : statement->list) {
                names.push_back(name_value(agent, specifier->a));
                // Without a separate exported name the local name serves for both, so `export { a
                // }` gives the pair a, a.
                names.push_back(name_value(agent, specifier->b != nullptr ? specifier->b : specifier->a));
            }
            ModuleRequestIndex request = statement->b != nullptr
                ? add_request(agent, module, statement->b, statement->c)
                : ModuleRequestIndex();
            auto& record = record_of(agent.heap, module.get());
            for (size_t i = 0; i + 1 < names.size(); i += 2) {
                Value const local = names.get(i);
                Value const exported = names.get(i + 1);
                // With a `from` clause the first name belongs to the other module and no local
                // binding is involved: `export { x as y } from "m"` stores y as the exported name
                // and x as the name to look up in "m".
                if (!request.is_none()) {
                    record.indirect_export_entries.push_back({ exported, local, request });
                    continue;
                }
                // An exported name that was itself imported has no binding of its own here, so it
                // is forwarded to its source. `import { a as b } from "m"; export { b as c }`
                // becomes an indirect export of c that looks up a in "m". This lookup is why all
                // imports are gathered in the earlier pass, even those written after the export.
                auto imported = std::find_if(record.import_entries.begin(), record.import_entries.end(),
                    [&](ModuleImportEntry const& entry) { return same_value(entry.local_name, local); });
                if (imported != record.import_entries.end()) {
                    // A re-exported namespace import is `export * as` of its module (ECMA-262
                    // 2025), so two modules that re-export one namespace agree on it.
                    record.indirect_export_entries.push_back({ exported, imported->import_name, imported->request });
                } else {
                    record.local_export_entries.push_back({ exported, local });
                }
            }
            break;
        }
        case NodeKind::ExportDefaultDeclaration: {
            Node const* exported = statement->a;
            bool const declaration
                = exported->kind == NodeKind::FunctionDeclaration || exported->kind == NodeKind::ClassDeclaration;
            // A default export without a name is bound as "*default*". That text is not a valid
            // identifier, so it cannot collide with a binding that the source declares.
            std::string_view const local
                = declaration && exported->a != nullptr ? exported->a->text_view() : std::string_view("*default*");
            RootScope scope(agent.scoped_roots);
            Rooted<Value> export_name(agent.scoped_roots, agent.heap.string_from_str("default"));
            Value local_name = agent.heap.string_from_str(local);
            add_local_export(agent, module, export_name.get(), local_name);
            if (declaration) {
                add_lexical(agent, module, local, false);
            }
            // The compiler stores a class or an expression into "*default*" as well; a named
            // class's own binding is the one exported.
            if (exported->kind != NodeKind::FunctionDeclaration) {
                // The flag asks for an extra "*default*" binding besides the lexical entries.
                // `export default class {}` already has "*default*" as its lexical name, so the
                // flag is false and the binding is not made twice. `export default class A {}` has
                // A as its lexical name and `export default 1` has none, so both set it.
                auto& record = record_of(agent.heap, module.get());
                record.has_default_binding = !(exported->kind == NodeKind::ClassDeclaration && exported->a == nullptr);
            }
            break;
        }
        default:
            break;
        }
    }
    // A name declared by several `var` statements may be listed more than once;
    // `initialize_environment` checks for an existing binding before it makes one.
    for_each_var_declared_identifier(program.list, [&](Node const* identifier) {
        Value name = agent.heap.string_from_str(identifier->text_view());
        record_of(agent.heap, module.get()).var_declared_names.push_back(name);
    });
}

// A module context for the record: its realm, its environment and its source.
ExecutionContext module_context(SourceTextModuleIndex module, SourceTextModuleRecord const& record)
{
    // The record's environment must exist by now, which is why linking makes it before calling
    // `initialize_environment`. Top-level `var` and lexical names share that one environment, and
    // module code is strict without a directive.
    ExecutionContext context;
    CodeState code;
    code.lexical_environment = Environment::module(record.environment);
    code.variable_environment = code.lexical_environment;
    code.strict = true;
    code.source_code = record.source_code;
    context.script_or_module = script_or_module_of(module);
    context.code = code;
    context.realm = record.realm;
    return context;
}

// Adapts the host's interrupt poll to the parser's plain function pointer. The cast is unchecked,
// so the data pointer registered beside it must be the Agent.
struct ParseInterrupt {
    static bool should_stop(void* data) { return static_cast<Agent*>(data)->host_hooks->poll_interrupt(); }
};

// A throw of `kind` with a fixed text, as a JsResult of any type.
Thrown throw_text(Agent& agent, ExceptionType kind, std::string_view text)
{
    return agent.throw_exception_with_message(kind, text);
}

}

// Passes the request on to the agent's host hooks and returns their answer unchanged. Only the
// specifier goes along: the referrer is dropped and the attributes are not forwarded.
JsResult<SourceTextModuleIndex> RefusingModuleHost::load_imported_module(
    Agent& agent, SourceTextModuleIndex referrer, ModuleRequestIndex request)
{
    (void)referrer;
    Value specifier = agent.heap.module_requests[request].specifier;
    return agent.host_hooks->load_imported_module(agent, Value(), specifier);
}

// Gives the strict order that the sort of namespace names needs, so equal texts compare as false.
// Both texts must be well-formed WTF-8, since continuation bytes are read without a length check.
bool less_by_code_units(std::string_view a, std::string_view b)
{
    // WTF-8 to UTF-16 code units, one at a time: a supplementary character is its surrogate
    // pair, which sorts below U+E000..U+FFFF although its bytes sort above.
    auto next_unit = [](std::string_view text, size_t& position, uint32_t& pending_low) -> uint32_t {
        // Hands out the second half of a surrogate pair left by the previous call. Zero can mean
        // "none pending" because a low surrogate is at least 0xDC00.
        if (pending_low != 0) {
            uint32_t unit = pending_low;
            pending_low = 0;
            return unit;
        }
        auto byte = [&](size_t i) { return uint32_t(uint8_t(text[i])); };
        uint32_t first = byte(position);
        uint32_t code_point;
        if (first < 0x80) {
            code_point = first;
            position += 1;
        } else if (first < 0xE0) {
            code_point = ((first & 0x1F) << 6) | (byte(position + 1) & 0x3F);
            position += 2;
        } else if (first < 0xF0) {
            code_point = ((first & 0x0F) << 12) | ((byte(position + 1) & 0x3F) << 6) | (byte(position + 2) & 0x3F);
            position += 3;
        } else {
            code_point = ((first & 0x07) << 18) | ((byte(position + 1) & 0x3F) << 12)
                | ((byte(position + 2) & 0x3F) << 6) | (byte(position + 3) & 0x3F);
            position += 4;
        }
        // A lone surrogate encoded in three bytes also ends here and counts as the single unit
        // that it is.
        if (code_point < 0x10000) {
            return code_point;
        }
        // For U+1F600 the offset is 0xF600, which gives 0xD83D now and leaves 0xDE00 pending.
        // U+FF5E is the single unit 0xFF5E, so U+1F600 sorts before it, although its first byte
        // 0xF0 is above 0xEF.
        code_point -= 0x10000;
        pending_low = 0xDC00 + (code_point & 0x3FF);
        return 0xD800 + (code_point >> 10);
    };
    size_t i = 0;
    size_t j = 0;
    uint32_t low_a = 0;
    uint32_t low_b = 0;
    // A text is used up only when its bytes are read and no low surrogate is pending; testing the
    // position alone would lose the last unit of a text that ends in a supplementary character.
    while ((i < a.size() || low_a != 0) && (j < b.size() || low_b != 0)) {
        uint32_t x = next_unit(a, i, low_a);
        uint32_t y = next_unit(b, j, low_b);
        if (x != y) {
            return x < y;
        }
    }
    // Reached when one text is a prefix of the other or both are equal: the first is less only if
    // it has run out while the second still has units.
    return !(i < a.size() || low_a != 0) && (j < b.size() || low_b != 0);
}

// Makes a new record on each call, even for a request that exists already. Finding equal ones is
// left to the callers, which compare the stored hash or the full contents.
ModuleRequestIndex module_request_create(Agent& agent, Value specifier, std::vector<std::pair<Value, Value>> attributes)
{
    Heap& heap = agent.heap;
    // Sorting by key makes the order in which the attributes were written irrelevant to the hash:
    // `{ a, b }` and `{ b, a }` hash the same texts in the same sequence.
    std::stable_sort(attributes.begin(), attributes.end(),
        [&](auto const& x, auto const& y) { return string_bytes(heap, x.first) < string_bytes(heap, y.first); });
    ModuleRequestRecord record;
    // SipHash-1-3 under the process's random keys, so no script can choose colliding requests:
    // the specifier, then each key and value in sorted order, each closed by 0xFF.
    HashKeys const keys = process_hash_keys();
    SipHasher13 hasher(keys.k0, keys.k1);
    // The closing 0xFF byte occurs in no UTF-8 or WTF-8 text, so it marks where a text ends.
    // Without it the texts "ab", "c" would feed the hasher the same bytes as "a", "bc".
    auto write_text = [&](Value text) {
        std::string_view const bytes = string_bytes(heap, text);
        hasher.write(bytes.data(), bytes.size());
        hasher.write_u8(0xFF);
    };
    write_text(specifier);
    for (auto const& [key, value] : attributes) {
        write_text(key);
        write_text(value);
    }
    record.hash = hasher.finish();
    record.specifier = specifier;
    record.attributes = std::move(attributes);
    return heap.module_requests.push(std::move(record));
}

// Failure is reported as diagnostics with the module handle left at its default, so callers have
// to look at the result before using the handle. A successful result is a record whose requests
// still have to be loaded.
ParsedModule parse_module(Agent& agent, std::string_view source, RealmIndex realm, uint64_t host_defined)
{
    ParsedModule parsed;
    // The syntax tree lives in this local arena. Both compilations and `gather_entries` read the
    // tree, so they have to finish before the function returns.
    vellum::StringArena arena;
    vellum::lexer::InterruptCallback interrupt { &agent, &ParseInterrupt::should_stop };
    auto const analysed = parse_and_analyse(arena, source, SourceDescription { SourceKind::Module }, interrupt);
    if (!analysed.ok()) {
        auto const& diagnostics = analysed.diagnostics();
        // An interruption arrives as a diagnostic too, but it says nothing about the source, so it
        // is picked out before the messages are copied as syntax errors.
        if (is_interrupted(diagnostics)) {
            agent.stop_as_interrupted();
        }
        for (auto const& diagnostic : diagnostics) {
            parsed.diagnostics.emplace_back(diagnostic.message);
        }
        return parsed;
    }
    Node const& program = *analysed.parsed.parse->program;
    RootScope scope(agent.scoped_roots);
    // The realm goes into the record before the push, so that from then on the record and not the
    // parameter is the place to read it from.
    SourceTextModuleRecord fresh;
    fresh.realm = realm;
    fresh.host_defined = host_defined;
    // Decided once from the tree and kept, because evaluation later has to choose between running
    // the body directly and running it as an async body, when the tree is gone.
    fresh.has_tla = has_top_level_await(program);
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, agent.heap.source_text_modules.push(std::move(fresh)));
    SourceCodeIndex const source_code
        = create_source_code_from_text(agent.heap, source, source_code_flags::eval_or_module);
    // The record is looked up again after the source code object was made, since the earlier push
    // and this allocation both come before the store.
    record_of(agent.heap, module.get()).source_code = source_code;
    // The module compiles in its realm's context: template objects are made in the realm. The
    // realm is read again from the record, where the collector keeps it current.
    {
        RealmIndex const own_realm = record_of(agent.heap, module.get()).realm;
        Environment global = Environment::global(realm_global_environment(agent.heap, own_realm));
        CodeState code;
        code.lexical_environment = global;
        code.variable_environment = global;
        code.strict = true;
        code.source_code = record_of(agent.heap, module.get()).source_code;
        // This context stays on the stack through both compilations and the gathering of entries.
        // The single pop below matches it, so an early return added in between would have to pop
        // as well.
        agent.execution_context_stack.push_back(
            ExecutionContext { script_or_module_of(module.get()), code, Value(), own_realm });
    }
    // The limit error is a field of the agent, so one left from another compilation would
    // otherwise be blamed on this module.
    agent.compile_limit_error.reset();
    print_compiling_heading(SourceKind::Module);
    ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
    // Compiles one of two executables from the same tree. The prologue instantiates function
    // declarations during linking, and the body runs at evaluation; the flag on the context
    // applies to both, so that the body leaves the functions to the prologue.
    auto compile = [&](bool prologue) {
        bytecode::CompileContext context(agent);
        context.analysis = &analysis;
        context.source_text = source;
        context.script_or_dynamic_function = false;
        context.ignore_completion_value = true;
        context.strict = true;
        context.functions_in_module_prologue = true;
        if (prologue) {
            bytecode::compile_module_prologue(program, context);
        } else {
            bytecode::compile_program_body(program, context);
        }
        return bytecode::finish(context);
    };
    // Each result is stored in the record before the next compilation starts, so that the record
    // keeps it while more is allocated.
    ExecutableIndex body = compile(false);
    record_of(agent.heap, module.get()).ecmascript_code = body;
    ExecutableIndex prologue = compile(true);
    record_of(agent.heap, module.get()).prologue_code = prologue;
    gather_entries(agent, module, program);
    agent.execution_context_stack.pop_back();
    // Checked after the context is popped, so that the failing path leaves the stack balanced too.
    // The error is moved into the diagnostics and cleared for the next compilation.
    if (agent.compile_limit_error.has_value()) {
        parsed.diagnostics.emplace_back(*agent.compile_limit_error);
        agent.compile_limit_error.reset();
        return parsed;
    }
    parsed.module = module.get();
    return parsed;
}

// Looks up the module that loading recorded for a request. It may only be asked about a module
// whose requests were loaded; `load_requested_modules` fills the list that is searched here.
SourceTextModuleIndex get_imported_module(Heap& heap, SourceTextModuleIndex referrer, ModuleRequestIndex request)
{
    ModuleRequestRecord const& wanted = heap.module_requests[request];
    for (auto const& [loaded_request, loaded] : record_of(heap, referrer).loaded_modules) {
        ModuleRequestRecord const& candidate = heap.module_requests[loaded_request];
        // The hash rules out most candidates cheaply, and the full comparison then decides, since
        // different requests may share a hash.
        if (candidate.hash == wanted.hash && module_requests_equal(candidate, wanted)) {
            return loaded;
        }
    }
    // A missing entry means the graph was used before it was loaded. That is an engine error and
    // not something script can catch, so it stops here.
    engine_stop(module_texts::missing_loaded_module);
}

// The answer is one of three: a module with the binding it exports, an ambiguous name, or nothing
// found. A resolved answer with an empty binding name stands for the module's whole namespace.
// Callers test `is_resolved`, which is false for the other two.
ExportResolution resolve_export(Heap& heap, SourceTextModuleIndex start, Value start_name)
{
    // ECMA-262 ResolveExport with its recursion over star exports on an explicit stack; an
    // indirect export continues in the same frame. Nothing here allocates.
    struct Frame {
        SourceTextModuleIndex module;
        Value name;
        size_t next_star { 0 };
        ExportResolution star_resolution;
    };
    // Shared by all frames and not undone when a frame is popped: a module and name pair is looked
    // at once, which ends cycles such as two modules that star-export each other.
    std::vector<std::pair<Value, SourceTextModuleIndex>> resolve_set;
    std::vector<Frame> frames;
    frames.push_back({ start, start_name, 0, {} });
    std::optional<ExportResolution> returned;
    // Tells the two reasons for reaching the top frame apart: true means its module and name are
    // new and have to be looked up, false means the walk came back to it from a star export.
    bool entering = true;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (entering) {
            entering = false;
            bool const circular = std::any_of(resolve_set.begin(), resolve_set.end(),
                [&](auto const& seen) { return same_value(seen.first, frame.name) && seen.second == frame.module; });
            if (circular) {
                // Coming round again counts as not found and not as an error, so the other star
                // exports of the frames below still get their turn.
                returned = ExportResolution {};
            } else {
                resolve_set.emplace_back(frame.name, frame.module);
                auto const& record = record_of(heap, frame.module);
                auto local = std::find_if(record.local_export_entries.begin(), record.local_export_entries.end(),
                    [&](ModuleLocalExport const& entry) { return same_value(entry.export_name, frame.name); });
                // A module's own export wins over its indirect exports, and both win over star
                // exports, which are tried only when neither list has the name.
                if (local != record.local_export_entries.end()) {
                    returned = ExportResolution { ExportResolution::Kind::Resolved, frame.module, local->local_name };
                } else {
                    auto indirect = std::find_if(record.indirect_export_entries.begin(),
                        record.indirect_export_entries.end(),
                        [&](ModuleIndirectExport const& entry) { return same_value(entry.export_name, frame.name); });
                    if (indirect != record.indirect_export_entries.end()) {
                        SourceTextModuleIndex target = get_imported_module(heap, frame.module, indirect->request);
                        if (indirect->import_name.is_empty()) {
                            returned = ExportResolution { ExportResolution::Kind::Resolved, target, Value() };
                        } else {
                            // The frame is retargeted instead of pushing another, since its answer
                            // is the target's answer as it stands. If m re-exports x from n as y,
                            // a frame for (m, y) turns into one for (n, x), and the circularity
                            // check then runs on the new pair.
                            frame.module = target;
                            frame.name = indirect->import_name;
                            entering = true;
                            continue;
                        }
                    } else if (is_text(heap, frame.name, "default")) {
                        // Star exports do not pass "default" on, so the search ends here without
                        // trying them.
                        returned = ExportResolution {};
                    }
                }
            }
        } else if (returned.has_value()) {
            // A star export's answer, for the frame below the one that gave it.
            ExportResolution const answer = *returned;
            // Cleared so that the code below moves on to the next star export; a value left in
            // place would end this frame with the child's answer.
            returned.reset();
            if (answer.kind == ExportResolution::Kind::Ambiguous) {
                returned = answer;
            } else if (answer.is_resolved()) {
                // The first star export that finds the name supplies the candidate. A later one
                // that leads to the same module and binding agrees with it, so reaching one
                // binding by two routes is fine; a different binding makes the name ambiguous.
                if (!frame.star_resolution.is_resolved()) {
                    frame.star_resolution = answer;
                } else if (!(answer.module == frame.star_resolution.module)
                    || !same_value(answer.binding_name, frame.star_resolution.binding_name)) {
                    returned = ExportResolution { ExportResolution::Kind::Ambiguous, {}, {} };
                }
            }
        }
        if (!returned.has_value()) {
            auto const& stars = record_of(heap, frame.module).star_export_entries;
            if (frame.next_star < stars.size()) {
                SourceTextModuleIndex target = get_imported_module(heap, frame.module, stars[frame.next_star]);
                ++frame.next_star;
                // The name is copied and the counter advanced before the push, because pushing may
                // move the frames and leave `frame` dangling.
                Value const name = frame.name;
                frames.push_back({ target, name, 0, {} });
                entering = true;
                continue;
            }
            // All star exports are done: the candidate is the answer, or its default value if none
            // of them had the name.
            returned = frame.star_resolution;
        }
        frames.pop_back();
    }
    return returned.value_or(ExportResolution {});
}

// May list names that do not resolve, such as one that two star exports supply from different
// bindings; `get_module_namespace` filters those out.
std::vector<Value> get_exported_names(Heap& heap, SourceTextModuleIndex start)
{
    // ECMA-262 GetExportedNames: each frame's own names, then the names its star exports give
    // (without "default"), appended once each, on an explicit stack.
    struct Frame {
        SourceTextModuleIndex module;
        size_t next_star { 0 };
        std::vector<Value> names;
    };
    std::vector<SourceTextModuleIndex> export_star_set;
    std::vector<Frame> frames;
    // Returns nothing when it pushed a frame whose names will come later, or an empty list when
    // the module was entered before. The set is not undone, so a module reached along two routes
    // or through a cycle contributes its names once.
    auto enter = [&](SourceTextModuleIndex module) -> std::optional<std::vector<Value>> {
        if (std::find(export_star_set.begin(), export_star_set.end(), module) != export_star_set.end()) {
            return std::vector<Value>();
        }
        export_star_set.push_back(module);
        Frame frame { module, 0, {} };
        auto const& record = record_of(heap, module);
        for (auto const& entry : record.local_export_entries) {
            frame.names.push_back(entry.export_name);
        }
        for (auto const& entry : record.indirect_export_entries) {
            frame.names.push_back(entry.export_name);
        }
        frames.push_back(std::move(frame));
        return std::nullopt;
    };
    enter(start);
    std::vector<Value> result;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        auto const& stars = record_of(heap, frame.module).star_export_entries;
        std::optional<std::vector<Value>> child;
        if (frame.next_star < stars.size()) {
            SourceTextModuleIndex target = get_imported_module(heap, frame.module, stars[frame.next_star]);
            // Advanced before `enter`, whose push may move the frames and make `frame` invalid.
            ++frame.next_star;
            child = enter(target);
            if (!child.has_value()) {
                continue;
            }
        } else {
            // The names are moved out before the frame that owns them is destroyed. If no frame is
            // left they are the start module's names, complete with its own "default".
            child = std::move(frame.names);
            frames.pop_back();
            if (frames.empty()) {
                result = std::move(*child);
                break;
            }
        }
        // Fetched anew, because after a pop the top frame is the parent, and after an empty answer
        // from `enter` it is the same frame as before.
        Frame& parent = frames.back();
        for (Value name : *child) {
            if (is_text(heap, name, "default")) {
                continue;
            }
            // A name that the parent has already keeps its place. If a module exports x and stars
            // one that exports x, y and "default", the result is x, y.
            if (std::none_of(parent.names.begin(), parent.names.end(), [&](Value n) { return same_value(n, name); })) {
                parent.names.push_back(name);
            }
        }
    }
    return result;
}

// Builds the namespace object once and caches it in the record, so that repeated imports of a
// module see the same object.
Value get_module_namespace(Agent& agent, SourceTextModuleIndex module)
{
    Heap& heap = agent.heap;
    if (!record_of(heap, module).namespace_object.is_none()) {
        return Value::heap(ValueTag::Module, record_of(heap, module).namespace_object.value());
    }
    std::vector<Value> names;
    for (Value name : get_exported_names(heap, module)) {
        // Unresolved and ambiguous names are left out, so `read_export` can insist that a name
        // taken from the namespace resolves.
        if (resolve_export(heap, module, name).is_resolved()) {
            names.push_back(name);
        }
    }
    std::stable_sort(names.begin(), names.end(),
        [&](Value a, Value b) { return less_by_code_units(string_bytes(heap, a), string_bytes(heap, b)); });
    RootScope scope(agent.scoped_roots);
    // The module is rooted because creating the object allocates, and its index is needed again
    // afterwards to store the result.
    Rooted<SourceTextModuleIndex> rooted(agent.scoped_roots, module);
    Value ns = create_module_namespace(heap, rooted.get(), std::move(names));
    record_of(heap, rooted.get()).namespace_object = ModuleIndex::from_u32(ns.index());
    return ns;
}

namespace {

// InitializeEnvironment ( ) of a module whose environment linking made already: the import
// bindings (every one an indirect binding, so each read sees the exporting binding live, also
// one an import cycle reaches before its module ran), then the var, lexical and hidden
// bindings, then the prologue that instantiates the function declarations.
JsResult<void> initialize_environment(Agent& agent, SourceTextModuleIndex start)
{
    RootScope scope(agent.scoped_roots);
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, start);
    Heap& heap = agent.heap;
    // The prologue is taken out of the record just before it runs at the end of this function, so
    // its absence marks an environment that is set up already. When a failed link puts a finished
    // module of a cycle back to unlinked, the next link returns here instead of creating its
    // bindings a second time.
    if (record_of(heap, module.get()).prologue_code.is_none()) {
        return {};
    }
    // Re-exports are checked even if nobody imports them, so `export { missing } from "m"` fails
    // at link time with a SyntaxError.
    for (auto const& entry : record_of(heap, module.get()).indirect_export_entries) {
        if (!resolve_export(heap, module.get(), entry.export_name).is_resolved()) {
            return throw_text(agent, ExceptionType::SyntaxError, module_texts::ambiguous_imports);
        }
    }
    Environment const env = Environment::module(record_of(heap, module.get()).environment);
    size_t const import_count = record_of(heap, module.get()).import_entries.size();
    // Counts and copies instead of iterating, because making a namespace or a binding can allocate
    // and a reference into the record's list might not last.
    for (size_t i = 0; i < import_count; ++i) {
        ModuleImportEntry const entry = record_of(heap, module.get()).import_entries[i];
        SourceTextModuleIndex imported = get_imported_module(heap, module.get(), entry.request);
        ExportResolution resolution;
        if (entry.import_name.is_empty()) {
            resolution = { ExportResolution::Kind::Resolved, imported, Value() };
        } else {
            resolution = resolve_export(heap, imported, entry.import_name);
            if (!resolution.is_resolved()) {
                return throw_text(agent, ExceptionType::SyntaxError, module_texts::unresolvable_import);
            }
        }
        // Both `import * as ns` and an import of a re-exported namespace arrive here. The
        // namespace object exists in full already, so the binding is immutable and is initialised
        // at once, with no live link to another environment.
        if (resolution.binding_name.is_empty()) {
            Rooted<Value> local(agent.scoped_roots, entry.local_name);
            Rooted<Value> ns(agent.scoped_roots, get_module_namespace(agent, resolution.module));
            OZMIN_TRY_VOID(create_immutable_binding(agent, env, local.get()));
            OZMIN_TRY_VOID(initialize_binding(agent, env, local.get(), ns.get()));
            continue;
        }
        // The target is the module that finally owns the binding and not necessarily the one named
        // in the import. If this module imports x from b, and b re-exports x from c, the binding
        // leads straight to c.
        IndirectBinding target { record_of(heap, resolution.module).environment, resolution.binding_name };
        create_import_binding(agent, env.as_module(), entry.local_name, target);
    }
    agent.execution_context_stack.push_back(module_context(module.get(), record_of(heap, module.get())));
    // The remaining steps run in a lambda so that an early exit by a failing one still reaches the
    // pop below. The recorded depth catches a callee that leaves the context stack unbalanced, as
    // the pop would then remove the wrong context.
    size_t const context_depth = agent.execution_context_stack.size();
    auto result = [&]() -> JsResult<void> {
        size_t const var_count = record_of(heap, module.get()).var_declared_names.size();
        for (size_t i = 0; i < var_count; ++i) {
            Value name = record_of(heap, module.get()).var_declared_names[i];
            // `var a; var a;` lists the name twice, and the second one finds the binding there.
            // Unlike lexical bindings, these start out as undefined.
            bool const seen = OZMIN_TRY(has_binding(agent, env, name));
            if (!seen) {
                Rooted<Value> rooted(agent.scoped_roots, name);
                OZMIN_TRY_VOID(create_mutable_binding(agent, env, rooted.get(), false));
                OZMIN_TRY_VOID(initialize_binding(agent, env, rooted.get(), Value::undefined()));
            }
        }
        // These bindings are created but not initialised here. Function declarations receive their
        // values from the prologue below, while `let`, `const` and classes wait until the body
        // runs past them.
        size_t const lexical_count = record_of(heap, module.get()).lexical_declarations.size();
        for (size_t i = 0; i < lexical_count; ++i) {
            ModuleLexicalDeclaration const declaration = record_of(heap, module.get()).lexical_declarations[i];
            if (declaration.is_constant) {
                OZMIN_TRY_VOID(create_immutable_binding(agent, env, declaration.name));
            } else {
                OZMIN_TRY_VOID(create_mutable_binding(agent, env, declaration.name, false));
            }
        }
        if (record_of(heap, module.get()).has_default_binding) {
            OZMIN_TRY_VOID(create_immutable_binding(agent, env, heap.string_from_str("*default*")));
        }
        // Taken out of the record before it runs, so that it runs once. From here the record no
        // longer keeps the executable alive, which is why it is rooted before the call.
        ExecutableIndex prologue = record_of(heap, module.get()).prologue_code;
        record_of(heap, module.get()).prologue_code = ExecutableIndex();
        Rooted<ExecutableIndex> rooted_prologue(agent.scoped_roots, prologue);
        OZMIN_TRY(agent.interpreter->execute(agent, rooted_prologue.get(), ArgumentsList(nullptr, 0)));
        return {};
    }();
    engine_check(agent.execution_context_stack.size() == context_depth, texts::unreachable);
    agent.execution_context_stack.pop_back();
    return result;
}

// ExecuteModule ( [ capability ] ): a module without top-level await runs at once and gives
// its completion; one with top-level await runs as an async body that settles `capability`
// (given exactly then) and gives nothing.
JsResult<void> execute_module(Agent& agent, SourceTextModuleIndex module, PromiseIndex capability = PromiseIndex())
{
    auto& record = record_of(agent.heap, module);
    // The promise and the flag must agree: a module that awaits cannot give its completion here,
    // and one that does not would leave a promise unsettled.
    engine_check(record.has_tla == !capability.is_none(), texts::unreachable);
    ExecutableIndex body = record.ecmascript_code;
    if (body.is_none()) {
        engine_stop(module_texts::evaluated_once);
    }
    // Clearing the field enforces a single evaluation, since a second call finds no body and
    // stops. The local root then keeps the executable alive while it runs.
    record.ecmascript_code = ExecutableIndex();
    agent.execution_context_stack.push_back(module_context(module, record));
    size_t const context_depth = agent.execution_context_stack.size();
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted(agent.scoped_roots, body);
    // The async path reports no error to its caller, because the outcome of the body goes to the
    // promise. The context is popped here even if the body is still waiting at an `await`.
    if (!capability.is_none()) {
        Rooted<PromiseIndex> promise(agent.scoped_roots, capability);
        bool const ran = agent.interpreter->execute_async_module(agent, rooted.get(), promise.get());
        engine_check(ran, texts::unreachable);
        engine_check(agent.execution_context_stack.size() == context_depth, texts::unreachable);
        agent.execution_context_stack.pop_back();
        return {};
    }
    auto result = agent.interpreter->execute(agent, rooted.get(), ArgumentsList(nullptr, 0));
    engine_check(agent.execution_context_stack.size() == context_depth, texts::unreachable);
    agent.execution_context_stack.pop_back();
    if (result.is_error()) {
        return result.error();
    }
    return {};
}

// Promise behaviour is reached through a table that has to be installed on the agent before a
// module is evaluated or imported dynamically; without it the engine stops.
PromiseOperations const& promises_of(Agent& agent)
{
    engine_check(agent.promise_operations != nullptr, texts::unreachable);
    return *agent.promise_operations;
}

// The steps of the loader's promise reactions: an async module's evaluation goes on, an
// `import()` links and evaluates its loaded module, and it settles once the module is evaluated.
constexpr uint32_t async_module_step = 0;
constexpr uint32_t import_loaded_step = 1;
constexpr uint32_t import_evaluated_step = 2;

// The first settlement stands and a later rejection is dropped. The table is used without the
// check in `promises_of`, so callers must be on a path where it is known to be installed.
void reject_unless_resolved(Agent& agent, PromiseIndex promise, Value reason)
{
    PromiseOperations const& promises = *agent.promise_operations;
    if (!promises.is_already_resolved(agent, promise)) {
        promises.reject(agent, promise, reason);
    }
}

// ECMA-262 ExecuteAsyncModule ( module ): its body runs with a capability whose settlement
// continues the evaluation of the module's graph (AsyncModuleExecutionFulfilled or
// AsyncModuleExecutionRejected).
void execute_async_module(Agent& agent, SourceTextModuleIndex start)
{
    RootScope scope(agent.scoped_roots);
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, start);
    auto const& record = record_of(agent.heap, module.get());
    engine_check(record.status == ModuleStatus::Evaluating || record.status == ModuleStatus::EvaluatingAsync,
        texts::unreachable);
    engine_check(record.has_tla, texts::unreachable);
    PromiseOperations const& promises = promises_of(agent);
    Rooted<PromiseIndex> capability(agent.scoped_roots, promises.create_promise(agent));
    // The reaction is attached before the body starts. Its step number brings the outcome back to
    // `module_reaction`, which goes on with the fulfilled or the rejected half for this module.
    promises.perform_module_reaction(agent, capability.get(), module.get(), async_module_step, Value());
    auto result = execute_module(agent, module.get(), capability.get());
    // With a capability given, `execute_module` has no path that returns an error; a throw in the
    // body arrives as a rejection.
    engine_check(!result.is_error(), texts::unreachable);
}

// Only a module from which an evaluation was started has this promise. For the dependencies it is
// empty, and there is nothing to settle.
void resolve_top_level_promise(Agent& agent, SourceTextModuleIndex module)
{
    Value const promise = record_of(agent.heap, module).top_level_promise;
    if (!promise.is_empty()) {
        (void)promises_of(agent).resolve_function_call(
            agent, PromiseIndex::from_u32(promise.index()), true, Value::undefined());
    }
}

void reject_top_level_promise(Agent& agent, SourceTextModuleIndex module, Value error)
{
    Value const promise = record_of(agent.heap, module).top_level_promise;
    if (promise.is_empty()) {
        return;
    }
    PromiseIndex const index = PromiseIndex::from_u32(promise.index());
    PromiseOperations const& promises = promises_of(agent);
    if (!promises.is_already_resolved(agent, index)) {
        promises.reject(agent, index, error);
    }
}

// ECMA-262 AsyncModuleExecutionRejected ( module, error ) over the async parents on an
// explicit stack: each module takes the error and has its top-level promise rejected before
// its parents do (ECMA-262 2025 rejects the promise before walking the parents).
void async_module_execution_rejected(Agent& agent, SourceTextModuleIndex start, Value error)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_error(agent.scoped_roots, error);
    RootedVector<SourceTextModuleIndex> frames(agent.scoped_roots);
    std::vector<size_t> next_parent;
    auto enter = [&](SourceTextModuleIndex module) {
        auto& record = record_of(agent.heap, module);
        // A module can be reached through several parents. One that has been given an error
        // already ends the walk here, which also keeps cycles finite.
        if (record.status == ModuleStatus::Evaluated) {
            engine_check(!record.evaluation_error.is_empty(), texts::unreachable);
            return;
        }
        engine_check(record.status == ModuleStatus::EvaluatingAsync && record.async_evaluation_order.has_value()
                && *record.async_evaluation_order != async_evaluation_done && record.evaluation_error.is_empty(),
            texts::unreachable);
        // Error, status and order change together and before the frame is pushed, so that a parent
        // chain leading back here takes the early return above.
        record.evaluation_error = rooted_error.get();
        record.status = ModuleStatus::Evaluated;
        record.async_evaluation_order = async_evaluation_done;
        frames.push_back(module);
        next_parent.push_back(0);
        reject_top_level_promise(agent, frames.get(frames.size() - 1), rooted_error.get());
    };
    enter(start);
    while (!frames.empty()) {
        SourceTextModuleIndex const module = frames.get(frames.size() - 1);
        // The reference into the vector is advanced before `enter`, whose push can move the
        // vector's storage.
        size_t& position = next_parent.back();
        auto const& parents = record_of(agent.heap, module).async_parent_modules;
        if (position < parents.size()) {
            SourceTextModuleIndex const parent = parents[position];
            ++position;
            enter(parent);
            continue;
        }
        frames.pop_back();
        next_parent.pop_back();
    }
}

// ECMA-262 GatherAvailableAncestors ( module, execList ) on an explicit stack.
void gather_available_ancestors(Agent& agent, SourceTextModuleIndex start, RootedVector<SourceTextModuleIndex>& list)
{
    RootScope scope(agent.scoped_roots);
    RootedVector<SourceTextModuleIndex> pending(agent.scoped_roots);
    pending.push_back(start);
    while (!pending.empty()) {
        SourceTextModuleIndex const module = pending.get(pending.size() - 1);
        pending.pop_back();
        // The list is copied, so the loop does not depend on the record's own vector while other
        // records are changed.
        std::vector<SourceTextModuleIndex> const parents = record_of(agent.heap, module).async_parent_modules;
        for (SourceTextModuleIndex parent : parents) {
            auto& record = record_of(agent.heap, parent);
            // A module whose evaluation threw before its component was complete has no cycle
            // root; it holds the error itself.
            SourceTextModuleIndex const root = record.cycle_root.is_none() ? parent : record.cycle_root;
            // A parent whose component has failed is skipped without touching its count, because
            // it will not run.
            if (!record_of(agent.heap, root).evaluation_error.is_empty()) {
                continue;
            }
            if (std::find(list.elements().begin(), list.elements().end(), parent) != list.elements().end()) {
                continue;
            }
            engine_check(record.status == ModuleStatus::EvaluatingAsync && record.evaluation_error.is_empty()
                    && record.async_evaluation_order.has_value()
                    && *record.async_evaluation_order != async_evaluation_done
                    && record.pending_async_dependencies.value_or(0) > 0,
                texts::unreachable);
            // Each finished dependency takes one off. A parent waiting for two async dependencies
            // goes from 2 to 1 and stays out of the list; the second one brings it to 0 and adds
            // it.
            record.pending_async_dependencies = *record.pending_async_dependencies - 1;
            if (*record.pending_async_dependencies == 0) {
                list.push_back(parent);
                // A parent without its own `await` will run to its end in the caller's loop, so
                // its parents can be counted down right away. One that awaits has to settle first,
                // and its own fulfilment continues the walk from there.
                if (!record.has_tla) {
                    pending.push_back(parent);
                }
            }
        }
    }
}

// ECMA-262 AsyncModuleExecutionFulfilled ( module ).
void async_module_execution_fulfilled(Agent& agent, SourceTextModuleIndex start)
{
    RootScope scope(agent.scoped_roots);
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, start);
    auto& record = record_of(agent.heap, module.get());
    // Another dependency may have failed in the meantime and passed its error on to this module.
    // Its late success then changes nothing.
    if (record.status == ModuleStatus::Evaluated) {
        engine_check(!record.evaluation_error.is_empty(), texts::unreachable);
        return;
    }
    engine_check(record.status == ModuleStatus::EvaluatingAsync && record.async_evaluation_order.has_value()
            && *record.async_evaluation_order != async_evaluation_done && record.evaluation_error.is_empty(),
        texts::unreachable);
    // The module is marked finished before its ancestors are gathered and run, and its own
    // top-level promise is resolved ahead of theirs.
    record.async_evaluation_order = async_evaluation_done;
    record.status = ModuleStatus::Evaluated;
    resolve_top_level_promise(agent, module.get());
    RootedVector<SourceTextModuleIndex> list(agent.scoped_roots);
    gather_available_ancestors(agent, module.get(), list);
    // The gathered list follows the order of the explicit stack, which says nothing about
    // dependencies. The order numbers were given out as evaluation finished visiting each module,
    // so within an acyclic graph sorting by them puts a dependency before the module that imports
    // it.
    std::vector<SourceTextModuleIndex> sorted = list.to_vector();
    std::stable_sort(sorted.begin(), sorted.end(), [&](SourceTextModuleIndex a, SourceTextModuleIndex b) {
        return *record_of(agent.heap, a).async_evaluation_order < *record_of(agent.heap, b).async_evaluation_order;
    });
    // Rooted again after the sort, because the loop below runs script while later entries are
    // still waiting their turn.
    RootedVector<SourceTextModuleIndex> order(agent.scoped_roots);
    for (SourceTextModuleIndex m : sorted) {
        order.push_back(m);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        SourceTextModuleIndex const m = order.get(i);
        auto const& entry = record_of(agent.heap, m);
        // An earlier module in this loop may have thrown, and its rejection reaches those of its
        // parents that are further down the list. They carry the error by now and must not run.
        if (entry.status == ModuleStatus::Evaluated) {
            engine_check(!entry.evaluation_error.is_empty(), texts::unreachable);
            continue;
        }
        // Starts the body only; its status stays asynchronous until its own reaction arrives.
        if (entry.has_tla) {
            execute_async_module(agent, m);
            continue;
        }
        auto result = execute_module(agent, order.get(i));
        // Read from the rooted list after the body ran, since the copy taken before it may be out
        // of date.
        SourceTextModuleIndex const ran = order.get(i);
        if (result.is_error()) {
            async_module_execution_rejected(agent, ran, result.error().value);
            continue;
        }
        auto& done = record_of(agent.heap, ran);
        done.async_evaluation_order = async_evaluation_done;
        done.status = ModuleStatus::Evaluated;
        resolve_top_level_promise(agent, ran);
    }
}

}

// Loads the whole graph below a module by asking the host for each request, and records the
// answers that `get_imported_module` later returns. A module that is not new had its graph loaded
// before and is left alone.
JsResult<void> load_requested_modules(Agent& agent, SourceTextModuleIndex start, ModuleHost& host)
{
    RootScope scope(agent.scoped_roots);
    RootedVector<SourceTextModuleIndex> visited(agent.scoped_roots);
    if (record_of(agent.heap, start).status != ModuleStatus::New) {
        return {};
    }
    visited.push_back(start);
    // Breadth first over the visited list itself: each module's requests are asked in order.
    for (size_t next = 0; next < visited.size(); ++next) {
        // The index and the count are used instead of a reference, because the host call may load,
        // parse and allocate. If that call fails, the function returns with the visited modules
        // still new, so a later attempt walks them again.
        size_t const request_count = record_of(agent.heap, visited.get(next)).requested_modules.size();
        for (size_t i = 0; i < request_count; ++i) {
            SourceTextModuleIndex loaded = OZMIN_TRY(host.load_imported_module(
                agent, visited.get(next), record_of(agent.heap, visited.get(next)).requested_modules[i]));
            // The request is read again from the record, where the collector keeps it current.
            auto& referrer = record_of(agent.heap, visited.get(next));
            ModuleRequestIndex const request = referrer.requested_modules[i];
            // An attempt that failed part way may have recorded this request already; the first
            // answer is kept, so one request has one entry.
            bool const known
                = std::any_of(referrer.loaded_modules.begin(), referrer.loaded_modules.end(), [&](auto const& entry) {
                      return module_requests_equal(
                          agent.heap.module_requests[entry.first], agent.heap.module_requests[request]);
                  });
            if (!known) {
                referrer.loaded_modules.emplace_back(request, loaded);
            }
            // The search of the list stops cycles and shared dependencies from being queued twice.
            // Modules with a later status bring a loaded graph with them and need no visit.
            if (record_of(agent.heap, loaded).status == ModuleStatus::New
                && std::find(visited.elements().begin(), visited.elements().end(), loaded)
                    == visited.elements().end()) {
                visited.push_back(loaded);
            }
        }
    }
    // The status changes only after each request of each visited module was answered, so unlinked
    // means that the graph below is complete.
    for (size_t i = 0; i < visited.size(); ++i) {
        record_of(agent.heap, visited.get(i)).status = ModuleStatus::Unlinked;
    }
    return {};
}

// Dependencies are initialised before the modules that import them, and an import cycle becomes
// linked as a whole. On failure the modules still in progress go back to unlinked so that linking
// can be tried again, while components that were finished keep their linked status.
JsResult<void> link_module(Agent& agent, SourceTextModuleIndex start)
{
    // ECMA-262 Link and InnerModuleLinking: a depth-first walk on an explicit stack of
    // (module, next request) frames beside the standard's stack of modules.
    Heap& heap = agent.heap;
    RootScope scope(agent.scoped_roots);
    RootedVector<SourceTextModuleIndex> stack(agent.scoped_roots);
    RootedVector<SourceTextModuleIndex> frames(agent.scoped_roots);
    std::vector<uint32_t> next_request;
    Rooted<SourceTextModuleIndex> root(agent.scoped_roots, start);
    uint32_t index = 0;
    // Enters a module: true when it needs a frame.
    auto enter = [&](SourceTextModuleIndex module) {
        auto& record = record_of(heap, module);
        // A module in progress is part of a cycle and a linked or evaluated one is finished, so
        // neither gets a frame. A module left unlinked is entered.
        switch (record.status) {
        case ModuleStatus::Linking:
        case ModuleStatus::Linked:
        case ModuleStatus::EvaluatingAsync:
        case ModuleStatus::Evaluated:
            return false;
        default:
            break;
        }
        record.status = ModuleStatus::Linking;
        // The first number is the module's place in the walk, and the second the lowest place it
        // is known to reach among the modules in progress. They start out equal, and a cycle
        // lowers the second.
        record.dfs_index = index;
        record.dfs_ancestor_index = index;
        engine_check(index != UINT32_MAX, texts::index_max);
        ++index;
        stack.push_back(module);
        frames.push_back(module);
        next_request.push_back(0);
        return true;
    };
    // Only a child still in progress can belong to the same cycle, so only then does its lower
    // number carry over to the importing module.
    auto after_child = [&](SourceTextModuleIndex module, SourceTextModuleIndex required) {
        auto const& child = record_of(heap, required);
        if (child.status == ModuleStatus::Linking) {
            auto& record = record_of(heap, module);
            record.dfs_ancestor_index = std::min(*record.dfs_ancestor_index, *child.dfs_ancestor_index);
        }
    };
    auto result = [&]() -> JsResult<void> {
        enter(root.get());
        while (!frames.empty()) {
            SourceTextModuleIndex module = frames.get(frames.size() - 1);
            if (record_of(heap, module).environment.is_none()) {
                // Every module of the graph has its environment before any import binding is
                // made, so an import binding always names its target's environment.
                Environment outer = Environment::global(realm_global_environment(heap, record_of(heap, module).realm));
                Environment env = new_module_environment(agent, outer);
                // Making the environment allocates, so the handle is read again from the rooted
                // stack before it is used to reach the record.
                module = frames.get(frames.size() - 1);
                record_of(heap, module).environment = env.as_module();
            }
            uint32_t& position = next_request.back();
            auto const& requests = record_of(heap, module).requested_modules;
            if (position < requests.size()) {
                SourceTextModuleIndex required = get_imported_module(heap, module, requests[position]);
                ++position;
                // A child without a frame is accounted for right away. One that got a frame is
                // accounted for further down, when that frame is popped, because its numbers are
                // not final before then.
                if (!enter(required)) {
                    after_child(module, required);
                }
                continue;
            }
            // Runs after all requests were walked. An error leaves the lambda at once with the
            // stack intact, and the rollback below needs that.
            OZMIN_TRY_VOID(initialize_environment(agent, module));
            module = frames.get(frames.size() - 1);
            auto& record = record_of(heap, module);
            // Equal numbers mean that this module is the entry of its component. If a and b import
            // each other, a has 0 and b has 1. On the way back to a, b's second number drops to 0,
            // so b stays on the stack; a still has 0 and 0, and popping down to a marks both as
            // linked.
            if (record.dfs_ancestor_index == record.dfs_index) {
                while (true) {
                    SourceTextModuleIndex done = stack.get(stack.size() - 1);
                    stack.pop_back();
                    record_of(heap, done).status = ModuleStatus::Linked;
                    if (done == module) {
                        break;
                    }
                }
            }
            frames.pop_back();
            next_request.pop_back();
            if (!frames.empty()) {
                after_child(frames.get(frames.size() - 1), module);
            }
        }
        return {};
    }();
    if (result.is_error()) {
        // The stack holds exactly the modules whose component was not completed, and they are the
        // ones to put back.
        for (size_t i = 0; i < stack.size(); ++i) {
            auto& record = record_of(heap, stack.get(i));
            record.status = ModuleStatus::Unlinked;
        }
        auto& record = record_of(heap, root.get());
        if (record.status == ModuleStatus::Linking) {
            record.status = ModuleStatus::Unlinked;
        }
    }
    return result;
}

// Failures reach the caller through the returned promise and not as a thrown result. The module
// must be linked first. For a graph that awaits, the promise is still pending on return and is
// settled later by the async completion functions.
PromiseIndex evaluate_module(Agent& agent, SourceTextModuleIndex start)
{
    // ECMA-262 Evaluate and InnerModuleEvaluation, on explicit stacks as in `link_module`.
    Heap& heap = agent.heap;
    RootScope scope(agent.scoped_roots);
    auto const& started = record_of(heap, start);
    engine_check(started.status == ModuleStatus::Linked || started.status == ModuleStatus::EvaluatingAsync
            || started.status == ModuleStatus::Evaluated,
        texts::unreachable);
    bool const done = started.status == ModuleStatus::EvaluatingAsync || started.status == ModuleStatus::Evaluated;
    // A finished cycle is represented by its root, so evaluating any member gives the promise of
    // the root. If evaluation threw before the component was complete there is no root, and the
    // module stands for itself.
    Rooted<SourceTextModuleIndex> root(
        agent.scoped_roots, done && !started.cycle_root.is_none() ? started.cycle_root : start);
    if (!record_of(heap, root.get()).top_level_promise.is_empty()) {
        return PromiseIndex::from_u32(record_of(heap, root.get()).top_level_promise.index());
    }
    PromiseOperations const& promises = promises_of(agent);
    Rooted<PromiseIndex> capability(agent.scoped_roots, promises.create_promise(agent));
    // Stored before the first body runs, so that an evaluation requested from inside the graph can
    // find it, and so that async completion can settle it later.
    record_of(heap, root.get()).top_level_promise = Value::heap(ValueTag::Promise, capability.get().value());
    RootedVector<SourceTextModuleIndex> stack(agent.scoped_roots);
    RootedVector<SourceTextModuleIndex> frames(agent.scoped_roots);
    std::vector<uint32_t> next_request;
    uint32_t index = 0;
    // Enters a module: a frame, none (nothing to do), or the error it ended with before.
    auto enter = [&](SourceTextModuleIndex module) -> JsResult<bool> {
        auto& record = record_of(heap, module);
        // A recorded error is thrown again with the same value, so importing a failed module fails
        // the same way each time and does not run its body again.
        if (record.status == ModuleStatus::EvaluatingAsync || record.status == ModuleStatus::Evaluated) {
            if (!record.evaluation_error.is_empty()) {
                return Thrown { record.evaluation_error };
            }
            return false;
        }
        // Meeting a module in progress means that the walk has closed a cycle.
        if (record.status == ModuleStatus::Evaluating) {
            return false;
        }
        engine_check(record.status == ModuleStatus::Linked, texts::unreachable);
        record.status = ModuleStatus::Evaluating;
        record.dfs_index = index;
        record.dfs_ancestor_index = index;
        record.pending_async_dependencies = 0;
        engine_check(index != UINT32_MAX, texts::index_max);
        ++index;
        stack.push_back(module);
        frames.push_back(module);
        next_request.push_back(0);
        return true;
    };
    auto after_child = [&](SourceTextModuleIndex module, SourceTextModuleIndex required) -> JsResult<void> {
        auto const& child = record_of(heap, required);
        // A child in progress is used as it is, because its cycle has no root yet. A finished
        // child is replaced by its cycle's root, since an importer has to wait for the whole cycle
        // and not just for the member it names.
        if (child.status == ModuleStatus::Evaluating) {
            auto& record = record_of(heap, module);
            record.dfs_ancestor_index = std::min(*record.dfs_ancestor_index, *child.dfs_ancestor_index);
        } else {
            required = child.cycle_root.is_none() ? required : child.cycle_root;
            if (!record_of(heap, required).evaluation_error.is_empty()) {
                return Thrown { record_of(heap, required).evaluation_error };
            }
        }
        auto& dependency = record_of(heap, required);
        // The dependency is still waiting on async work, so the module registers as a parent and
        // counts one more. `gather_available_ancestors` takes that one off again when the
        // dependency is fulfilled. A dependency that is done adds nothing.
        if (dependency.async_evaluation_order.has_value()
            && *dependency.async_evaluation_order != async_evaluation_done) {
            dependency.async_parent_modules.push_back(module);
            auto& record = record_of(heap, module);
            record.pending_async_dependencies = *record.pending_async_dependencies + 1;
        }
        return {};
    };
    auto result = [&]() -> JsResult<void> {
        OZMIN_TRY(enter(root.get()));
        while (!frames.empty()) {
            SourceTextModuleIndex module = frames.get(frames.size() - 1);
            uint32_t& position = next_request.back();
            auto const& requests = record_of(heap, module).requested_modules;
            if (position < requests.size()) {
                SourceTextModuleIndex required = get_imported_module(heap, module, requests[position]);
                // Advanced before `enter`, whose push can move the storage that this reference
                // points to.
                ++position;
                bool const entered = OZMIN_TRY(enter(required));
                if (!entered) {
                    OZMIN_TRY_VOID(after_child(module, required));
                }
                continue;
            }
            auto& record = record_of(heap, module);
            // A module without its own `await` becomes asynchronous too as soon as it waits for
            // one. The order number is given out here, after the dependencies were visited, so
            // they hold lower numbers unless they close a cycle.
            if (*record.pending_async_dependencies > 0 || record.has_tla) {
                engine_check(!record.async_evaluation_order.has_value(), texts::unreachable);
                engine_check(agent.module_evaluation_counter != async_evaluation_done, texts::index_max);
                record.async_evaluation_order = agent.module_evaluation_counter++;
                // With dependencies outstanding, the body does not start now. If a awaits and b
                // imports a, then a starts here, while b keeps a count of 1 and is run by a's
                // fulfilment.
                if (*record.pending_async_dependencies == 0) {
                    execute_async_module(agent, module);
                }
            } else {
                OZMIN_TRY_VOID(execute_module(agent, module));
            }
            // The body ran script, so the handle is taken from the rooted frame again.
            module = frames.get(frames.size() - 1);
            auto const& finished = record_of(heap, module);
            // The same component test as in `link_module`: members of a cycle stay on the stack
            // until its entry is finished, and only then do they get their final status and root.
            if (finished.dfs_ancestor_index == finished.dfs_index) {
                while (true) {
                    SourceTextModuleIndex done = stack.get(stack.size() - 1);
                    stack.pop_back();
                    auto& member = record_of(heap, done);
                    // Having an order number is the mark of async work, even if the count has
                    // reached zero. Such members stay unfinished until their reactions arrive.
                    member.status = member.async_evaluation_order.has_value() ? ModuleStatus::EvaluatingAsync
                                                                              : ModuleStatus::Evaluated;
                    member.cycle_root = module;
                    if (done == module) {
                        break;
                    }
                }
            }
            frames.pop_back();
            next_request.pop_back();
            if (!frames.empty()) {
                OZMIN_TRY_VOID(after_child(frames.get(frames.size() - 1), module));
            }
        }
        return {};
    }();
    if (result.is_error()) {
        // Each module that was still in progress takes the error, including those whose bodies did
        // run. If the root had failed in an earlier evaluation the stack is empty, and only the
        // new promise is rejected.
        Rooted<Value> error(agent.scoped_roots, result.error().value);
        for (size_t i = 0; i < stack.size(); ++i) {
            auto& record = record_of(heap, stack.get(i));
            record.status = ModuleStatus::Evaluated;
            record.evaluation_error = error.get();
        }
        if (!promises.is_already_resolved(agent, capability.get())) {
            promises.reject(agent, capability.get(), error.get());
        }
        return capability.get();
    }
    auto const& record = record_of(heap, root.get());
    // NOTE: a module whose graph finished before, an asynchronous one included, settles the
    // new promise from its outcome at once, so that a later import of it is not left waiting.
    if (record.status == ModuleStatus::Evaluated) {
        if (record.evaluation_error.is_empty()) {
            (void)promises.resolve_function_call(agent, capability.get(), true, Value::undefined());
        } else {
            promises.reject(agent, capability.get(), record.evaluation_error);
        }
    }
    return capability.get();
}

// Resolves the name on each read, so the value comes from the binding as it stands now. An empty
// binding name means that the export is itself a namespace.
JsResult<Value> ModuleExportReads::read_export(Agent& agent, SourceTextModuleIndex module, Value name) const
{
    ExportResolution resolution = resolve_export(agent.heap, module, name);
    // Callers may only ask for names that resolve; the names in a namespace object were filtered
    // for this when it was made.
    engine_check(resolution.is_resolved(), texts::unreachable);
    if (resolution.binding_name.is_empty()) {
        return get_module_namespace(agent, resolution.module);
    }
    ModuleEnvironmentIndex env = record_of(agent.heap, resolution.module).environment;
    if (env.is_none()) {
        return throw_composed_error(agent, ExceptionType::ReferenceError, module_texts::unresolved_module, name);
    }
    return get_binding_value(agent, Environment::module(env), resolution.binding_name, true);
}

// The single entry point for promise reactions made in this code. The step number chosen when the
// reaction was attached decides what happens next, and the capability matters only to the two
// `import()` steps, where it is the promise that `import()` returned.
void ModuleExportReads::module_reaction(
    Agent& agent, SourceTextModuleIndex module, uint32_t step, bool rejected, Value argument, Value capability) const
{
    if (step == async_module_step) {
        if (rejected) {
            async_module_execution_rejected(agent, module, argument);
        } else {
            async_module_execution_fulfilled(agent, module);
        }
        return;
    }
    engine_check((step == import_loaded_step || step == import_evaluated_step) && capability.tag() == ValueTag::Promise,
        texts::unreachable);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> promise(agent.scoped_roots, capability);
    Rooted<SourceTextModuleIndex> rooted_module(agent.scoped_roots, module);
    PromiseIndex const import_promise = PromiseIndex::from_u32(promise.get().index());
    // Covers both import steps: a graph that failed to load and a module that threw during
    // evaluation reject the import with the same reason.
    if (rejected) {
        reject_unless_resolved(agent, import_promise, argument);
        return;
    }
    if (step == import_loaded_step) {
        // ContinueDynamicImport once the graph is loaded: Link, then Evaluate, whose promise
        // settles the import's.
        auto linked = link_module(agent, rooted_module.get());
        if (linked.is_error()) {
            reject_unless_resolved(agent, PromiseIndex::from_u32(promise.get().index()), linked.error().value);
            return;
        }
        // Evaluation can outlast this call, so the import is not settled here. A second reaction
        // on the evaluation's promise returns with the last step and resolves the import with the
        // namespace.
        Rooted<PromiseIndex> evaluation(agent.scoped_roots, evaluate_module(agent, rooted_module.get()));
        promises_of(agent).perform_module_reaction(
            agent, evaluation.get(), rooted_module.get(), import_evaluated_step, promise.get());
        return;
    }
    // Reached only for the last step, once evaluation succeeded, so the importer receives the
    // namespace after the body has run.
    Value ns = get_module_namespace(agent, rooted_module.get());
    (void)promises_of(agent).resolve_function_call(agent, PromiseIndex::from_u32(promise.get().index()), true, ns);
}

// Uses the configured host if there is one; otherwise the fallback hands the request to the
// agent's host hooks.
Value ModuleExportReads::import_call(Agent& agent, Value specifier, Value options) const
{
    static RefusingModuleHost refusing;
    return evaluate_import_call(agent, m_host != nullptr ? *m_host : refusing, specifier, options);
}

// Returns the same promise on every path: each failure, whether in converting the specifier, in
// reading the options or in loading, rejects that promise, so the caller sees no throw. The
// promise is made first for this reason. The specifier is converted before the options are read,
// an order that script can observe through getters and conversions.
Value evaluate_import_call(Agent& agent, ModuleHost& host, Value specifier, Value options)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_specifier(agent.scoped_roots, specifier);
    Rooted<Value> rooted_options(agent.scoped_roots, options);
    PromiseOperations const& promises = promises_of(agent);
    Rooted<PromiseIndex> promise(agent.scoped_roots, promises.create_promise(agent));
    auto reject_with = [&](Value reason) {
        reject_unless_resolved(agent, promise.get(), reason);
        return Value::heap(ValueTag::Promise, promise.get().value());
    };
    // Ends the message with the type of the offending value, so options of `5` give a message that
    // ends in "number".
    auto type_error = [&](Value value) {
        RootScope inner(agent.scoped_roots);
        Value type = type_of(agent, value);
        std::string message(module_texts::import_options_type);
        message += string_bytes(agent.heap, type);
        return agent.throw_exception(ExceptionType::TypeError, std::move(message)).value;
    };
    // The specifier's text.
    Rooted<Value> text(agent.scoped_roots, rooted_specifier.get());
    // Converting an object can run script and allocate, so the result replaces the rooted text and
    // the original stays rooted until then.
    if (!text.get().is_string()) {
        auto converted = to_string(agent, rooted_specifier.get());
        if (converted.is_error()) {
            return reject_with(converted.error().value);
        }
        text.set(*converted);
    }
    // The attributes of the options' "with" object, in the order of its keys.
    RootedVector<Value> attributes(agent.scoped_roots);
    // Leaving the options out and passing undefined both mean no attributes; any other value that
    // is not an object, null included, is a TypeError.
    if (!rooted_options.get().is_empty() && !rooted_options.get().is_undefined()) {
        if (!rooted_options.get().is_object()) {
            return reject_with(type_error(rooted_options.get()));
        }
        auto with = get(agent, *Object::try_from(rooted_options.get()), property_key_from_str(agent.heap, "with"));
        if (with.is_error()) {
            return reject_with(with.error().value);
        }
        Rooted<Value> attributes_object(agent.scoped_roots, *with);
        if (!attributes_object.get().is_undefined()) {
            if (!attributes_object.get().is_object()) {
                return reject_with(type_error(attributes_object.get()));
            }
            auto entries = enumerable_own_properties_entries(agent, *Object::try_from(attributes_object.get()));
            if (entries.is_error()) {
                return reject_with(entries.error().value);
            }
            // The entries are rooted in a second list because the reads below may allocate while
            // later pairs are still waiting.
            RootedVector<Value> pairs(agent.scoped_roots);
            for (Value pair : *entries) {
                pairs.push_back(pair);
            }
            for (size_t i = 0; i < pairs.size(); ++i) {
                // Each entry is a two-element array with the key at index 0 and the value at index
                // 1.
                Object const pair = *Object::try_from(pairs.get(i));
                auto key = get(agent, pair, PropertyKey::integer(0));
                if (key.is_error()) {
                    return reject_with(key.error().value);
                }
                Rooted<Value> rooted_key(agent.scoped_roots, *key);
                auto value = get(agent, *Object::try_from(pairs.get(i)), PropertyKey::integer(1));
                if (value.is_error()) {
                    return reject_with(value.error().value);
                }
                // A key that is not a string is skipped before its value's type is checked, so its
                // value cannot cause the TypeError below.
                if (!rooted_key.get().is_string()) {
                    continue;
                }
                if (!value->is_string()) {
                    return reject_with(
                        agent.throw_exception_with_message(ExceptionType::TypeError, module_texts::attribute_value_type)
                            .value);
                }
                attributes.push_back(rooted_key.get());
                attributes.push_back(*value);
            }
            std::vector<Value> const supported = agent.host_hooks->supported_import_attributes();
            // Runs after all values were read and checked, so a value of the wrong type is
            // reported ahead of an unsupported key. One unknown key rejects the whole import.
            for (size_t i = 0; i < attributes.size(); i += 2) {
                std::string_view const key = string_bytes(agent.heap, attributes.get(i));
                bool const known = std::any_of(supported.begin(), supported.end(),
                    [&](Value name) { return string_bytes(agent.heap, name) == key; });
                if (!known) {
                    return reject_with(agent
                                           .throw_exception_with_message(
                                               ExceptionType::TypeError, module_texts::unsupported_attributes)
                                           .value);
                }
            }
        }
    }
    // Turns the alternating keys and values into the pairs that a request stores;
    // `module_request_create` sorts them, so the order in which script listed the keys does not
    // matter.
    std::vector<std::pair<Value, Value>> pairs;
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
        pairs.emplace_back(attributes.get(i), attributes.get(i + 1));
    }
    // Module requests are never moved by the collector, so the handle needs no root.
    ModuleRequestIndex const request = module_request_create(agent, text.get(), std::move(pairs));
    // The referrer: the innermost context that runs a module (a script or no code has none).
    SourceTextModuleIndex referrer;
    for (auto it = agent.execution_context_stack.rbegin(); it != agent.execution_context_stack.rend(); ++it) {
        // The search ends at the first context that has an owner, even if that is a script, so a
        // script called from a module does not take the module as its referrer.
        if (!it->script_or_module.is_empty()) {
            referrer = module_of_script_or_module(it->script_or_module);
            break;
        }
    }
    // HostLoadImportedModule, then ContinueDynamicImport with the loaded module.
    auto loaded = host.load_imported_module(agent, referrer, request);
    if (loaded.is_error()) {
        return reject_with(loaded.error().value);
    }
    // The graph loads at once; its loading promise, settled here, continues the import in a
    // job of its own, as ECMA-262's reaction to LoadRequestedModules' promise does, so that
    // the module is linked and evaluated after the code that imported it has run on.
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, *loaded);
    auto graph = load_requested_modules(agent, module.get(), host);
    // Creating the loading promise allocates, so the error is put under a root first. It is an
    // empty Value when loading succeeded.
    Rooted<Value> graph_error(agent.scoped_roots, graph.is_error() ? graph.error().value : Value());
    Rooted<PromiseIndex> loading(agent.scoped_roots, promises.create_promise(agent));
    if (graph.is_error()) {
        promises.reject(agent, loading.get(), graph_error.get());
    } else {
        (void)promises.resolve_function_call(agent, loading.get(), true, Value::undefined());
    }
    // The step and the import's promise travel with the reaction, and `module_reaction` needs
    // nothing else to carry on. The promise returned below is normally still pending.
    promises.perform_module_reaction(
        agent, loading.get(), module.get(), import_loaded_step, Value::heap(ValueTag::Promise, promise.get().value()));
    return Value::heap(ValueTag::Promise, promise.get().value());
}

// One shared reader, made on the first call. It is const, so callers cannot change its host
// through this reference.
ModuleExportReads const& module_export_reads()
{
    static ModuleExportReads const reads;
    return reads;
}

}
