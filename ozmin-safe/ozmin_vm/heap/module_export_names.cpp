/*
 * Compares module requests and collects the names a module exports, following star exports depth
 * first. The walk keeps one frame per open module. A frame starts with the module's own names, and
 * once its star requests run out, its list is merged into the frame below. The caller's visited
 * set serves the whole walk, so a module reached by two paths is entered only once.
 */
#include "ozmin-safe/ozmin_vm/heap/module_export_names.h"

#include <algorithm>

namespace ozmin::vm {

namespace {

bool same_string(Value a, Value b) { return a.bits() == b.bits(); }

}

bool module_requests_equal(ModuleRequestRecord const& a, ModuleRequestRecord const& b)
{
    // The stored hash takes no part in the result. Equal sizes also keep the index into
    // b.attributes in range below.
    if (!same_string(a.specifier, b.specifier) || a.attributes.size() != b.attributes.size()) {
        return false;
    }
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        if (!same_string(a.attributes[i].first, b.attributes[i].first)
            || !same_string(a.attributes[i].second, b.attributes[i].second)) {
            return false;
        }
    }
    return true;
}

std::vector<Value> get_exported_names(ModuleExportsView& view, uint32_t module, std::vector<uint32_t>& export_star_set)
{
    struct Frame {
        uint32_t module;
        std::vector<Value> names;
        // Position of the next star request, kept so the frame resumes there after a child
        // finishes.
        size_t next_star { 0 };
    };
    auto enter = [&](uint32_t m) -> std::optional<Frame> {
        // 1. and 2. A module already in the set closes a circle of star exports.
        if (std::find(export_star_set.begin(), export_star_set.end(), m) != export_star_set.end()) {
            return std::nullopt;
        }
        export_star_set.push_back(m);
        // 3. Local, then indirect export names.
        Frame frame { m, {} };
        auto locals = view.local_export_names(m);
        auto indirect = view.indirect_export_names(m);
        frame.names.assign(locals.begin(), locals.end());
        frame.names.insert(frame.names.end(), indirect.begin(), indirect.end());
        return frame;
    };
    auto merge = [](std::vector<Value>& into, std::vector<Value> const& star_names) {
        // 4. "default" is never taken over through a star export; names already listed stay once.
        Value default_name = Value::small_string("default");
        for (Value n : star_names) {
            if (same_string(n, default_name)) {
                continue;
            }
            if (std::none_of(into.begin(), into.end(), [&](Value e) { return same_string(e, n); })) {
                into.push_back(n);
            }
        }
    };

    auto first = enter(module);
    // Happens when the caller's set already holds `module`.
    if (!first) {
        return {};
    }
    std::vector<Frame> stack;
    stack.push_back(std::move(*first));
    for (;;) {
        Frame& top = stack.back();
        auto stars = view.star_export_requests(top.module);
        if (top.next_star < stars.size()) {
            // Advance before the child is pushed: push_back may move the frames, so `top` must not
            // be used after it.
            uint32_t request = stars[top.next_star++];
            uint32_t loaded = view.loaded_module(top.module, request);
            if (auto child = enter(loaded)) {
                stack.push_back(std::move(*child));
            }
            continue;
        }
        // 5.
        Frame done = std::move(stack.back());
        stack.pop_back();
        if (stack.empty()) {
            return std::move(done.names);
        }
        // Merging before the parent's next star is followed keeps names in star order.
        merge(stack.back().names, done.names);
    }
}

}
