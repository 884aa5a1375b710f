#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/patch/style_guards.h"

using namespace brindle::patch;

// Two style texts (split at the first NUL byte) through every guard: no guard may crash, a
// text compared with itself is never a change that needs more than one element, and the
// answers agree with each other where they must.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto cut = input.find('\0');
    auto old_text = input.substr(0, cut);
    auto new_text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    auto declarations = split_style_declarations(new_text);
    std::size_t semicolons = 0;
    for (char c : new_text) {
        semicolons += c == ';';
    }
    if (declarations.size() > semicolons + 1) {
        __builtin_trap();
    }
    PatchEntryRecord record;
    bool compositor = compositor_style_change(true, old_text, new_text, record);
    if (compositor && (record.property_ids.empty() || record.declarations.back() != ';')) {
        __builtin_trap();
    }
    PatchEntryRecord same_record;
    if (compositor_style_change(true, new_text, new_text, same_record)) {
        __builtin_trap();
    }
    if (!has_counter_reference(new_text) && !style_text_contains(new_text, "counter")
        && !style_change_is_restylable(new_text, new_text)) {
        __builtin_trap();
    }
    auto level = style_change_level(old_text, new_text);
    if (level < 0 || level > 3 || style_change_level(new_text, new_text) != paint_level_box) {
        __builtin_trap();
    }
    if (is_width_only_change(new_text, new_text) != is_width_only_change(new_text, new_text)) {
        __builtin_trap();
    }
    (void)is_background_or_animation_change(true, old_text, new_text);
    StyleMap map;
    (void)parse_style_map(new_text, map);
    (void)has_dynamic_value_marker(old_text);
    return 0;
}
