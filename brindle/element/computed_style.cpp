#include "brindle/element/computed_style.h"

#include <bit>
#include <memory>
#include <new>
#include <type_traits>

#include <absl/hash/hash.h>

#include "base/arena_optional.h"
#include "base/check.h"

namespace brindle::element {

// Records in the blocks of an arena of their own, which counts whether its owner
// (`SharedStyle::Room`) is still there and goes with the last of them: a record may outlive
// the document that computed it.
class SharedStyle::Arena {
public:
    // Room for one record, not constructed.
    void* allocate() { return m_blocks.allocate()->storage; }
    // Takes back the room of a record destroyed; the arena goes with the last record once
    // its owner has gone.
    void give_back(Held* held)
    {
        m_blocks.give_back(base::BlockArena<Held>::Block::of(held));
        if (m_blocks.live() == 0 && !m_owned) {
            delete this;
        }
    }
    void let_owner_go()
    {
        m_owned = false;
        if (m_blocks.live() == 0) {
            delete this;
        }
    }
    std::size_t live() const { return m_blocks.live(); }

private:
    // Chunks from a few records, so that a small document takes little room, up to a size
    // the allocator still cuts from its heap (no mapping of its own).
    base::BlockArena<Held> m_blocks { 4, 32 };
    bool m_owned { true };
};

SharedStyle::Room::~Room()
{
    if (m_arena) {
        m_arena->let_owner_go();
    }
}

std::size_t SharedStyle::Room::live() const { return m_arena ? m_arena->live() : 0; }

SharedStyle::Held* SharedStyle::new_record_in(Room& room)
{
    if (!room.m_arena) {
        room.m_arena = new Arena;
    }
    Held* const held = ::new (room.m_arena->allocate()) Held;
    held->arena = room.m_arena;
    return held;
}

namespace {

// Made once, never counted and never freed: every document on every thread reads them.
SharedStyle::Held* initial_record(std::uint32_t display)
{
    auto make = [](std::uint32_t with_display) {
        auto* held = new SharedStyle::Held { ComputedStyle {}, 0, 0 };
        held->style.display = with_display;
        return held;
    };
    static SharedStyle::Held* const plain = make(display_inline);
    static SharedStyle::Held* const text = make(display_inline_text);
    static SharedStyle::Held* const inline_block = make(display_inline_block);
    if (display == display_inline_text) {
        return text;
    }
    if (display == display_inline_block) {
        return inline_block;
    }
    return plain;
}

}

SharedStyle::SharedStyle()
    : m_held(initial_record(display_inline))
{
}

SharedStyle::SharedStyle(ComputedStyle style)
    : m_held(new Held { std::move(style), 1, 0 })
{
}

SharedStyle SharedStyle::initial_with_display(std::uint32_t display)
{
    if (display == display_inline_text || display == display_inline_block || display == display_inline) {
        return SharedStyle(initial_record(display));
    }
    ComputedStyle style;
    style.display = display;
    return SharedStyle(std::move(style));
}

namespace {

// Destroys the fields of `style` that own memory, when no length holds a tree
// (`SharedStyle::holds_plain_lengths`). Flattened: left to itself the compiler called out
// to the destructors of some empty lists.
[[gnu::flatten]] void destroy_owning_fields(ComputedStyle& style)
{
    // OPTIMIZATION: no length holds a tree, so their destructors would do nothing but read
    // them; the other fields that own memory are destroyed one by one and the record's
    // storage is freed without the whole record's destructor (which nothing else relies on).
    // A field added to the record changes its size: it is then destroyed here too, or, a
    // length, looked at by `holds_plain_lengths`. The fields not named are plain values.
    static_assert(sizeof(ComputedStyle) == 2688, "every field that owns memory is destroyed below");
    static_assert(std::is_trivially_destructible_v<ColorValue> && std::is_trivially_destructible_v<FontMetrics>);
    static_assert(std::is_trivially_destructible_v<GridPlacement> && std::is_trivially_destructible_v<AlignCode>);
    auto destroy = [](auto&... fields) { (std::destroy_at(&fields), ...); };
    destroy(style.list_style_image, style.list_style_image_baseurl, style.background_image,
        style.background_image_baseurl, style.background_attachment, style.background_position_x,
        style.background_position_y, style.background_size, style.background_repeat, style.background_clip,
        style.background_origin, style.font_family, style.text_emphasis_style, style.cursor, style.content,
        style.grid_template_columns, style.grid_template_rows, style.grid_auto_rows, style.font_variant_numeric,
        style.font_feature_settings, style.text_shadow, style.box_shadow, style.filter, style.backdrop_filter,
        style.clip_path, style.transform);
}

}

void SharedStyle::free_record(Held* held)
{
    Arena* const arena = held->arena;
    if (!held->plain_lengths) {
        std::destroy_at(held);
    } else {
        destroy_owning_fields(held->style);
    }
    if (arena) {
        arena->give_back(held);
    } else {
        ::operator delete(static_cast<void*>(held));
    }
}

bool SharedStyle::holds_plain_lengths(ComputedStyle const& style)
{
    // OPTIMIZATION: the tree pointers are or-ed together, without a branch a field.
    // NOTE: a tree is always held whole (never through an aliasing pointer), so a length
    // owns one exactly when its pointer is set.
    auto trees = [](auto const&... lengths) { return (reinterpret_cast<std::uintptr_t>(lengths.calc.get()) | ...); };
    // Every length field, and each border side's width.
    return trees(style.z_index, style.margin_left, style.margin_right, style.margin_top, style.margin_bottom,
               style.padding_left, style.padding_right, style.padding_top, style.padding_bottom,
               style.border_left.width, style.border_top.width, style.border_right.width, style.border_bottom.width,
               style.border_top_left_radius_x, style.border_top_left_radius_y, style.border_top_right_radius_x,
               style.border_top_right_radius_y, style.border_bottom_right_radius_x, style.border_bottom_right_radius_y,
               style.border_bottom_left_radius_x, style.border_bottom_left_radius_y, style.width, style.width_specified,
               style.height, style.min_width, style.min_height, style.max_width, style.max_height, style.left,
               style.right, style.top, style.bottom, style.text_indent, style.line_height, style.font_size,
               style.font_weight, style.text_decoration_thickness, style.border_spacing_x, style.border_spacing_y,
               style.flex_basis, style.row_gap, style.column_gap, style.letter_spacing, style.word_spacing,
               style.transform_origin_x, style.transform_origin_y, style.outline_width, style.outline_offset)
        == 0;
}

void SharedStyle::note_plain_lengths()
{
    // The initial records are read by every thread and never freed.
    if (m_held->holders == 0) {
        return;
    }
    m_held->plain_lengths = holds_plain_lengths(m_held->style) ? 1 : 0;
}

void SharedStyle::Handover::count(Held* from, Held* to, std::uint32_t handed)
{
    // `to` first: when both are one record it is not freed on the way.
    if (to && to->holders != 0) {
        to->holders += handed;
    }
    if (from && from->holders != 0) {
        // Each holder handed over held `from` and was counted.
        BASE_CHECK(from->holders >= handed);
        from->holders -= handed;
        if (from->holders == 0) {
            free_record(from);
        }
    }
}

void SharedStyle::Abandon::count_down(Held* held, std::uint32_t holders)
{
    if (held && held->holders != 0) {
        // Each holder let go of was counted.
        BASE_CHECK(held->holders >= holders);
        held->holders -= holders;
        if (held->holders == 0) {
            free_record(held);
        }
    }
}

ComputedStyle& SharedStyle::edit()
{
    if (!alone()) {
        Held* const own = new Held { m_held->style, 1, 0 };
        release(m_held);
        m_held = own;
    } else {
        m_held->plain_lengths = 0;
    }
    return m_held->style;
}

ComputedStyle SharedStyle::take()
{
    if (!alone()) {
        return m_held->style;
    }
    m_held->plain_lengths = 0;
    return std::move(m_held->style);
}

void SharedStyle::forget_serial()
{
    if (m_held->style.serial != 0) {
        m_held->style.serial = 0;
    }
}

void ComputedStyle::copy_inherited(ComputedStyle& style, ComputedStyle const& parent)
{
    style.list_style_image = parent.list_style_image;
    style.list_style_image_baseurl = parent.list_style_image_baseurl;
    style.font_family = parent.font_family;
    style.text_emphasis_style = parent.text_emphasis_style;
    style.cursor = parent.cursor;
    style.font_variant_numeric = parent.font_variant_numeric;
    style.font_feature_settings = parent.font_feature_settings;
    style.text_shadow = parent.text_shadow;
    style.text_indent = parent.text_indent;
    style.line_height = parent.line_height;
    style.line_height_px = parent.line_height_px;
    style.font_size = parent.font_size;
    style.font_weight = parent.font_weight;
    style.border_spacing_x = parent.border_spacing_x;
    style.border_spacing_y = parent.border_spacing_y;
    style.letter_spacing = parent.letter_spacing;
    style.word_spacing = parent.word_spacing;
    // The font and its metrics follow from inherited fields only.
    style.font = parent.font;
    style.font_metrics = parent.font_metrics;
    style.text_align = parent.text_align;
    style.direction = parent.direction;
    style.white_space = parent.white_space;
    style.overflow_wrap = parent.overflow_wrap;
    style.word_break = parent.word_break;
    style.visibility = parent.visibility;
    style.list_style_type = parent.list_style_type;
    style.list_style_position = parent.list_style_position;
    style.font_style = parent.font_style;
    style.text_emphasis_position = parent.text_emphasis_position;
    style.text_transform = parent.text_transform;
    style.font_smoothing = parent.font_smoothing;
    style.border_collapse = parent.border_collapse;
    style.caption_side = parent.caption_side;
    style.color_scheme = parent.color_scheme;
    style.text_emphasis_color = parent.text_emphasis_color;
    style.color = parent.color;
    style.accent_color = parent.accent_color;
    style.font_size_is_keyword = parent.font_size_is_keyword;
    style.font_is_monospace = parent.font_is_monospace;
    // Decorations propagate: the lines in effect with their look.
    style.text_decoration_line = parent.text_decoration_line;
    style.text_decoration_style = parent.text_decoration_style;
    style.text_decoration_color = parent.text_decoration_color;
    style.text_decoration_thickness = parent.text_decoration_thickness;
}

namespace {

std::uint32_t float_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

bool same_length(CssLength const& a, CssLength const& b)
{
    return a.calc == b.calc && a.unit == b.unit && float_bits(a.value) == float_bits(b.value)
        && a.predefined == b.predefined;
}

bool same_metrics(FontMetrics const& a, FontMetrics const& b)
{
    return float_bits(a.font_size) == float_bits(b.font_size) && float_bits(a.height) == float_bits(b.height)
        && float_bits(a.ascent) == float_bits(b.ascent) && float_bits(a.descent) == float_bits(b.descent)
        && float_bits(a.x_height) == float_bits(b.x_height) && float_bits(a.ch_width) == float_bits(b.ch_width)
        && float_bits(a.sub_shift) == float_bits(b.sub_shift) && float_bits(a.super_shift) == float_bits(b.super_shift)
        && a.draws_spaces == b.draws_spaces;
}

bool same_shadows(std::vector<ShadowEntry> const& a, std::vector<ShadowEntry> const& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_length(a[i].offset_x, b[i].offset_x) || !same_length(a[i].offset_y, b[i].offset_y)
            || !same_length(a[i].blur, b[i].blur) || !same_length(a[i].spread, b[i].spread)
            || !(a[i].color == b[i].color) || a[i].inset != b[i].inset) {
            return false;
        }
    }
    return true;
}

std::uint64_t color_bits(ColorValue color)
{
    return static_cast<std::uint64_t>(color.flag) << 32 | std::uint64_t { color.color.red } << 24
        | std::uint64_t { color.color.green } << 16 | std::uint64_t { color.color.blue } << 8 | color.color.alpha;
}

}

// Field for field the list of `copy_inherited`: a field added there is added here.
bool ComputedStyle::same_inherited(ComputedStyle const& a, ComputedStyle const& b)
{
    return a.font == b.font && same_length(a.font_size, b.font_size) && a.color == b.color
        && a.font_family == b.font_family && same_metrics(a.font_metrics, b.font_metrics)
        && a.list_style_image == b.list_style_image && a.list_style_image_baseurl == b.list_style_image_baseurl
        && a.text_emphasis_style == b.text_emphasis_style && a.cursor == b.cursor
        && a.font_variant_numeric == b.font_variant_numeric && a.font_feature_settings == b.font_feature_settings
        && same_shadows(a.text_shadow, b.text_shadow) && same_length(a.text_indent, b.text_indent)
        && same_length(a.line_height, b.line_height) && float_bits(a.line_height_px) == float_bits(b.line_height_px)
        && same_length(a.font_weight, b.font_weight) && same_length(a.border_spacing_x, b.border_spacing_x)
        && same_length(a.border_spacing_y, b.border_spacing_y) && same_length(a.letter_spacing, b.letter_spacing)
        && same_length(a.word_spacing, b.word_spacing) && a.text_align == b.text_align && a.direction == b.direction
        && a.white_space == b.white_space && a.overflow_wrap == b.overflow_wrap && a.word_break == b.word_break
        && a.visibility == b.visibility && a.list_style_type == b.list_style_type
        && a.list_style_position == b.list_style_position && a.font_style == b.font_style
        && a.text_emphasis_position == b.text_emphasis_position && a.text_transform == b.text_transform
        && a.font_smoothing == b.font_smoothing && a.border_collapse == b.border_collapse
        && a.caption_side == b.caption_side && a.color_scheme == b.color_scheme
        && a.text_emphasis_color == b.text_emphasis_color && a.accent_color == b.accent_color
        && a.font_size_is_keyword == b.font_size_is_keyword && a.font_is_monospace == b.font_is_monospace
        && a.text_decoration_line == b.text_decoration_line && a.text_decoration_style == b.text_decoration_style
        && a.text_decoration_color == b.text_decoration_color
        && same_length(a.text_decoration_thickness, b.text_decoration_thickness);
}

std::size_t ComputedStyle::inherited_hash(ComputedStyle const& style)
{
    // The fields that tell the usual records apart; the others are left to `same_inherited`.
    return absl::HashOf(style.font, float_bits(style.font_size.value), style.font_size.unit, color_bits(style.color),
        float_bits(style.line_height_px), style.font_family, style.text_align, style.white_space,
        style.text_decoration_line, color_bits(style.text_decoration_color), style.visibility, style.cursor);
}

ComputedStyle ComputedStyle::inherit_from(ComputedStyle const& parent)
{
    ComputedStyle style;
    copy_inherited(style, parent);
    return style;
}

}
