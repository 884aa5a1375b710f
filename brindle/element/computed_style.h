#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/element/clip_shape_path.h"
#include "brindle/element/computed_values.h"
#include "brindle/element/shared_text.h"
#include "brindle/gradient/image_layer.h"
#include "brindle/web_color/web_color.h"

namespace brindle::element {

using css_length::FontMetrics;

// Codes of the computed display, in the order of the display keyword list.
// `display_inline_text` is the display of text records; the computation never stores it
// for an element.
enum DisplayCode : std::uint32_t {
    display_none = 0,
    display_block = 1,
    display_inline = 2,
    display_inline_block = 3,
    display_inline_table = 4,
    display_list_item = 5,
    display_table = 6,
    display_table_caption = 7,
    display_table_cell = 8,
    display_table_column = 9,
    display_table_column_group = 10,
    display_table_footer_group = 11,
    display_table_header_group = 12,
    display_table_row = 13,
    display_table_row_group = 14,
    display_inline_text = 15,
    display_flex = 16,
    display_inline_flex = 17,
    display_grid = 18,
    display_inline_grid = 19,
};

enum PositionCode : std::uint32_t {
    position_static = 0,
    position_relative = 1,
    position_absolute = 2,
    position_fixed = 3,
    position_sticky = 4,
};

// `text_align`; `text_align_internal_th_center` is a declared value only.
enum TextAlignCode : std::uint32_t {
    text_align_left = 0,
    text_align_right = 1,
    text_align_center = 2,
    text_align_justify = 3,
    text_align_start = 4,
    text_align_end = 5,
    text_align_internal_th_center = 6,
};

enum OverflowCode : std::uint32_t {
    overflow_visible = 0,
    overflow_hidden = 1,
    overflow_scroll = 2,
    overflow_auto = 3,
    overflow_no_display = 4,
    overflow_no_content = 5,
    overflow_clip = 6,
};

enum WhiteSpaceCode : std::uint32_t {
    white_space_normal = 0,
    white_space_nowrap = 1,
    white_space_pre = 2,
    white_space_pre_line = 3,
    white_space_pre_wrap = 4,
};

// Whether the `white-space` code collapses runs of spaces.
inline bool white_space_collapses(std::uint32_t white_space)
{
    return white_space == white_space_normal || white_space == white_space_nowrap
        || white_space == white_space_pre_line;
}

// Whether the `white-space` code keeps line feeds as forced breaks.
inline bool white_space_keeps_line_feeds(std::uint32_t white_space)
{
    return white_space == white_space_pre || white_space == white_space_pre_line || white_space == white_space_pre_wrap;
}

enum VerticalAlignCode : std::uint32_t {
    vertical_align_baseline = 0,
    vertical_align_sub = 1,
    vertical_align_super = 2,
    vertical_align_top = 3,
    vertical_align_text_top = 4,
    vertical_align_middle = 5,
    vertical_align_bottom = 6,
    vertical_align_text_bottom = 7,
};

enum FloatCode : std::uint32_t { float_none = 0, float_left = 1, float_right = 2 };
enum ClearCode : std::uint32_t { clear_none = 0, clear_left = 1, clear_right = 2, clear_both = 3 };

enum ListStyleTypeCode : std::uint32_t {
    list_none = 0,
    list_circle = 1,
    list_disc = 2,
    list_square = 3,
    list_disclosure_open = 4,
    list_disclosure_closed = 5,
    list_armenian = 6,
    list_cjk_ideographic = 7,
    list_decimal = 8,
    list_decimal_leading_zero = 9,
    list_georgian = 10,
    list_hebrew = 11,
    list_hiragana = 12,
    list_hiragana_iroha = 13,
    list_katakana = 14,
    list_katakana_iroha = 15,
    list_lower_alpha = 16,
    list_lower_greek = 17,
    list_lower_latin = 18,
    list_lower_roman = 19,
    list_upper_alpha = 20,
    list_upper_latin = 21,
    list_upper_roman = 22,
};

// `text_decoration_line` bits.
constexpr std::uint32_t decoration_underline = 1;
constexpr std::uint32_t decoration_overline = 2;
constexpr std::uint32_t decoration_line_through = 4;

// `contain` bits.
constexpr std::uint32_t contain_size = 1;
constexpr std::uint32_t contain_inline_size = 2;
constexpr std::uint32_t contain_layout = 4;
constexpr std::uint32_t contain_style = 8;
constexpr std::uint32_t contain_paint = 16;

enum JustifyContentCode : std::uint32_t {
    justify_normal = 0,
    justify_flex_start = 1,
    justify_flex_end = 2,
    justify_center = 3,
    justify_space_between = 4,
    justify_space_around = 5,
    justify_start = 6,
    justify_end = 7,
    justify_left = 8,
    justify_right = 9,
    justify_space_evenly = 10,
    justify_stretch = 11,
};

enum AlignContentCode : std::uint32_t {
    align_content_flex_start = 0,
    align_content_start = 1,
    align_content_flex_end = 2,
    align_content_end = 3,
    align_content_center = 4,
    align_content_space_between = 5,
    align_content_space_around = 6,
    align_content_stretch = 7,
};

// Keyword codes of the lengths: `width` (auto, min-content, max-content, fit-content),
// `flex_basis` (auto, content, fit-content, min-content, max-content) and `font_size`
// (xx-small to xx-large, smaller, larger); the other keyword lengths have only code 0
// (auto, none or normal).
enum WidthKeyword : std::int32_t {
    width_auto = 0,
    width_min_content = 1,
    width_max_content = 2,
    width_fit_content = 3
};
enum FlexBasisKeyword : std::int32_t {
    basis_auto = 0,
    basis_content = 1,
    basis_fit_content = 2,
    basis_min_content = 3,
    basis_max_content = 4,
};
constexpr std::int32_t font_size_medium = 3;

// One element's computed values: what layout, painting, hit testing and the computed-value
// serialiser read. Held by every element record through `SharedStyle`; a new record
// holds the initial values. A plain value: copies duplicate texts and lists and share calc() trees. Fields
// marked "inherited" take the parent's value when the element declares nothing
// (`inherit_from`); the others the initial value. Written only by the style computation.
struct ComputedStyle {
    // Inherited.
    std::string list_style_image;
    // Inherited. Left as it was while `list_style_image` is empty.
    std::string list_style_image_baseurl;
    // The background lists, one entry per layer. An empty list stands for the initial value,
    // one layer of defaults (no image, scroll, 0% 0%, auto auto, repeat, border-box clip,
    // padding-box origin): records are made by the hundred thousand, and most declare no
    // background. Shorter lists repeat over the layers of `background_image`.
    std::vector<gradient::BackgroundLayer> background_image;
    std::string background_image_baseurl;
    // Per layer: 0 scroll, 1 fixed.
    std::vector<std::uint32_t> background_attachment;
    std::vector<CssLength> background_position_x;
    std::vector<CssLength> background_position_y;
    std::vector<BackgroundSize> background_size;
    // Per layer: 0 repeat, 1 repeat-x, 2 repeat-y, 3 no-repeat.
    std::vector<std::uint32_t> background_repeat;
    // Per layer: 0 border-box, 1 padding-box, 2 content-box.
    std::vector<std::uint32_t> background_clip;
    std::vector<std::uint32_t> background_origin;
    ColorValue background_color { transparent_color };
    // Inherited; the computation starts from the container's default family. Shared with
    // the parent's, as nearly every element inherits it.
    SharedText font_family;
    // Inherited.
    std::string text_emphasis_style;
    // Inherited.
    std::string cursor { "auto" };
    std::string content;
    // Filled for grid containers only.
    GridTrackList grid_template_columns;
    GridTrackList grid_template_rows;
    GridTrackList grid_auto_rows;
    // Inherited: comma-separated name=value items.
    std::string font_variant_numeric;
    std::string font_feature_settings;
    // Inherited, the whole list.
    std::vector<ShadowEntry> text_shadow;
    std::vector<ShadowEntry> box_shadow;
    std::vector<FilterEntry> filter;
    std::vector<FilterEntry> backdrop_filter;
    ClipShape clip_path;
    // translate, rotate and scale folded in before the transform functions.
    std::vector<TransformFunction> transform;
    // Keyword 0 auto; otherwise a plain number.
    CssLength z_index { keyword_length(0) };
    // Keyword 0 auto.
    CssLength margin_left { px_length(0) };
    CssLength margin_right { px_length(0) };
    CssLength margin_top { px_length(0) };
    CssLength margin_bottom { px_length(0) };
    CssLength padding_left { px_length(0) };
    CssLength padding_right { px_length(0) };
    CssLength padding_top { px_length(0) };
    CssLength padding_bottom { px_length(0) };
    BorderSide border_left;
    BorderSide border_top;
    BorderSide border_right;
    BorderSide border_bottom;
    CssLength border_top_left_radius_x { px_length(0) };
    CssLength border_top_left_radius_y { px_length(0) };
    CssLength border_top_right_radius_x { px_length(0) };
    CssLength border_top_right_radius_y { px_length(0) };
    CssLength border_bottom_right_radius_x { px_length(0) };
    CssLength border_bottom_right_radius_y { px_length(0) };
    CssLength border_bottom_left_radius_x { px_length(0) };
    CssLength border_bottom_left_radius_y { px_length(0) };
    // `WidthKeyword`.
    CssLength width { keyword_length(width_auto) };
    // The computed `width` again, copied when it is resolved; table layout reads it.
    CssLength width_specified { keyword_length(width_auto) };
    // Keyword 0 auto.
    CssLength height { keyword_length(0) };
    // Keyword 0: auto for the minimums, none for the maximums.
    CssLength min_width { keyword_length(0) };
    CssLength min_height { keyword_length(0) };
    CssLength max_width { keyword_length(0) };
    CssLength max_height { keyword_length(0) };
    // Keyword 0 auto.
    CssLength left { keyword_length(0) };
    CssLength right { keyword_length(0) };
    CssLength top { keyword_length(0) };
    CssLength bottom { keyword_length(0) };
    // Inherited.
    CssLength text_indent { px_length(0) };
    // Inherited. Keyword 0 normal; unit 0 a plain number, kept; any other length as px.
    CssLength line_height { keyword_length(0) };
    // The used line height in px, finite and within +-2^25.
    float line_height_px { 0 };
    // Inherited. px once computed.
    CssLength font_size { keyword_length(font_size_medium) };
    // Inherited.
    CssLength font_weight { keyword_length(0) };
    CssLength text_decoration_thickness { keyword_length(0) };
    // Inherited.
    CssLength border_spacing_x { px_length(0) };
    CssLength border_spacing_y { px_length(0) };
    // Flex items only, the plain number 0 elsewhere; `FlexBasisKeyword`.
    CssLength flex_basis { keyword_length(basis_auto) };
    CssLength row_gap { px_length(0) };
    CssLength column_gap { px_length(0) };
    // Inherited, in px.
    CssLength letter_spacing { px_length(0) };
    CssLength word_spacing { px_length(0) };
    CssLength transform_origin_x { percent_length(50) };
    CssLength transform_origin_y { percent_length(50) };
    CssLength outline_width { px_length(3) };
    std::uint32_t outline_style { border_none };
    ColorValue outline_color { current_color };
    CssLength outline_offset { px_length(0) };
    // The element's font in the document font cache; 0 for none.
    std::uint64_t font { 0 };
    FontMetrics font_metrics;
    std::uint32_t position { position_static };
    // Inherited.
    std::uint32_t text_align { text_align_start };
    // Inherited: 0 ltr, 1 rtl.
    std::uint32_t direction { 0 };
    // What layout uses: `overflow_y` when it is not visible, else `overflow_x`.
    std::uint32_t overflow { overflow_visible };
    std::uint32_t overflow_x { overflow_visible };
    std::uint32_t overflow_y { overflow_visible };
    // Inherited.
    std::uint32_t white_space { white_space_normal };
    // Inherited: 0 normal, 1 break-word, 2 anywhere.
    std::uint32_t overflow_wrap { 0 };
    // Inherited: 0 normal, 1 break-all, 2 keep-all, 3 break-word.
    std::uint32_t word_break { 0 };
    // 0 auto, 1 text, 2 none.
    std::uint32_t user_select { 0 };
    std::uint32_t display { display_inline };
    // Inherited: 0 visible, 1 hidden, 2 collapse.
    std::uint32_t visibility { 0 };
    // 0 none, 1 auto, 2 menulist-button, 3 textfield, 4 button, 5 checkbox, 6 listbox,
    // 7 menulist, 8 meter, 9 progress-bar, 10 push-button, 11 radio, 12 searchfield,
    // 13 slider-horizontal, 14 square-button, 15 textarea.
    std::uint32_t appearance { 0 };
    // 0 none, 1 both, 2 horizontal, 3 vertical, 4 block, 5 inline.
    std::uint32_t resize { 0 };
    // 0 content-box, 1 border-box.
    std::uint32_t box_sizing { 0 };
    std::uint32_t vertical_align { vertical_align_baseline };
    std::uint32_t float_ { float_none };
    std::uint32_t clear { clear_none };
    // Inherited.
    std::uint32_t list_style_type { list_disc };
    // Inherited: 0 inside, 1 outside.
    std::uint32_t list_style_position { 1 };
    // Inherited: 0 normal, 1 italic.
    std::uint32_t font_style { 0 };
    // The lines in effect, own and propagated from the ancestors.
    std::uint32_t text_decoration_line { 0 };
    // 0 solid, 1 double, 2 dotted, 3 dashed, 4 wavy.
    std::uint32_t text_decoration_style { 0 };
    // Inherited bit set.
    std::uint32_t text_emphasis_position { 0 };
    // Issued by the cascade after the computation.
    std::int32_t serial { 0 };
    // Inherited: 0 none, 1 capitalize, 2 uppercase, 3 lowercase.
    std::uint32_t text_transform { 0 };
    // Inherited: 0 auto, 1 none, 2 antialiased, 3 subpixel-antialiased.
    std::uint32_t font_smoothing { 0 };
    // Inherited: 0 collapse, 1 separate.
    std::uint32_t border_collapse { 1 };
    // 0 auto, 1 fixed.
    std::uint32_t table_layout { 0 };
    // The flex fields are filled for flex items and containers only, and reset elsewhere.
    float flex_grow { 0 };
    float flex_shrink { 1 };
    // 0 row, 1 row-reverse, 2 column, 3 column-reverse.
    std::uint32_t flex_direction { 0 };
    // 0 nowrap, 1 wrap, 2 wrap-reverse.
    std::uint32_t flex_wrap { 0 };
    std::uint32_t justify_content { justify_flex_start };
    // Normal for flex and grid containers, stretch for the others.
    AlignCode align_items { align_stretch };
    AlignCode align_self { align_auto };
    std::uint32_t align_content { align_content_stretch };
    // Inherited: 0 top, 1 bottom.
    std::uint32_t caption_side { 0 };
    std::int32_t order { 0 };
    AlignCode justify_items { align_normal };
    AlignCode justify_self { align_auto };
    GridPlacement grid_column;
    GridPlacement grid_row;
    float opacity { 1 };
    // Width divided by height; 0 none.
    float aspect_ratio { 0 };
    // 0 visible, 1 hidden.
    std::uint32_t backface_visibility { 0 };
    // `contain_size` and the other bits.
    std::uint32_t contain { 0 };
    // Inherited: 1 dark, 0 otherwise.
    std::uint32_t color_scheme { 0 };
    ColorValue text_decoration_color { current_color };
    // Inherited.
    ColorValue text_emphasis_color { current_color };
    // Inherited.
    ColorValue color { opaque_black };
    // Block layout centres the content vertically (buttons); set by the form-control look.
    std::uint8_t center_content_vertically { 0 };
    // 1 for fill-box or stroke-box.
    std::uint8_t transform_box { 0 };
    // Inherited; all zero is auto.
    ColorValue accent_color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    // The font size came from an absolute-size keyword.
    std::uint8_t font_size_is_keyword { 0 };
    // The family is exactly monospace while `font_size_is_keyword` is set.
    std::uint8_t font_is_monospace { 0 };

    // Whether the element paints as a layer of its own: a clip path, sticky position, an
    // opacity below 1, a transform, a hidden back face, a filter or a backdrop filter.
    bool forms_layer() const
    {
        return clip_path.kind != clip_none || position == position_sticky || opacity < 1 || !transform.empty()
            || backface_visibility != 0 || !filter.empty() || !backdrop_filter.empty();
    }

    // A record with the initial values, except that the inherited fields take `parent`'s
    // values: the style of an element that declares nothing.
    static ComputedStyle inherit_from(ComputedStyle const& parent);
    // Copies the inherited fields of `parent` into `style`, leaving the others.
    static void copy_inherited(ComputedStyle& style, ComputedStyle const& parent);
    // Whether `a` and `b` hold the same fields that `copy_inherited` copies, bit for bit:
    // -0 and 0 differ, a NaN equals itself, calc() trees are the same tree.
    static bool same_inherited(ComputedStyle const& a, ComputedStyle const& b);
    // A hash of some of those fields, equal for records that `same_inherited` finds equal.
    static std::size_t inherited_hash(ComputedStyle const& style);
    // `overflow_y` unless it is visible, else `overflow_x`.
    static std::uint32_t used_overflow(std::uint32_t overflow_x, std::uint32_t overflow_y)
    {
        return overflow_y != overflow_visible ? overflow_y : overflow_x;
    }
};

// The computed style an element record holds: one record shared by every element with the
// same values (elements served by the style cache, the text records under one parent,
// records that still hold the initial values), so that a record stays small and sharing a
// style costs a pointer. Reading goes through `->`; a change goes through `edit`, which
// first makes a copy of one's own when the record is shared. A document's records are
// shared only within the document, and a document is used by one thread at a time, so
// the count of holders is a plain one; the initial records, shared by every document on
// every thread, are never counted, never freed and never changed.
class SharedStyle {
public:
    // The initial values (display inline).
    SharedStyle();
    explicit SharedStyle(ComputedStyle style);
    // The initial values with `display` instead (inline-block for images and svg roots,
    // inline-text for text records), shared by every record made so.
    static SharedStyle initial_with_display(std::uint32_t display);

    struct Held;
    class Arena;
    // The room of the records one owner (a document) computes, handed to `edit_anew`; made
    // on the first record. The room goes when its owner and every record in it have gone,
    // so a record that outlives its owner stays sound. Belongs to one thread, as the
    // records in it.
    // OPTIMIZATION: a page computes a record per distinct style, each of ~2.7 KB, above
    // the sizes the allocator keeps at hand: each cost a search of its bins to make and
    // a merge with its neighbours to free.
    class Room {
    public:
        Room() = default;
        Room(Room const&) = delete;
        Room& operator=(Room const&) = delete;
        ~Room();
        // The records in the room now (those of the heap not counted).
        std::size_t live() const;

    private:
        friend class SharedStyle;
        Arena* m_arena { nullptr };
    };
    // One of the initial records (never counted), from which holders are made without
    // reading the record's count.
    // OPTIMIZATION: for the page build's record per word, which all take one initial record.
    class Initial {
    public:
        // `initial` holds an initial record (`initial_with_display` of inline-text,
        // inline-block or inline, or the default); else the handle is empty.
        explicit Initial(SharedStyle const& initial)
            : m_held(initial.m_held && initial.m_held->holders == 0 ? initial.m_held : nullptr)
        {
        }
        // Whether the handle names a record: false for a counted `initial`.
        bool has_record() const { return m_held != nullptr; }

    private:
        friend class SharedStyle;
        Held* m_held;
    };
    // A holder of `initial`'s record; `initial.has_record()` must hold.
    explicit SharedStyle(Initial initial)
        : m_held(initial.m_held)
    {
    }

    SharedStyle(SharedStyle const& other)
        : m_held(other.m_held)
    {
        hold();
    }
    // The one moved from holds nothing, as a moved-from `std::shared_ptr`.
    SharedStyle(SharedStyle&& other) noexcept
        : m_held(std::exchange(other.m_held, nullptr))
    {
    }
    SharedStyle& operator=(SharedStyle const& other)
    {
        if (m_held != other.m_held) {
            Held* const old = m_held;
            m_held = other.m_held;
            hold();
            release(old);
        }
        return *this;
    }
    SharedStyle& operator=(SharedStyle&& other) noexcept
    {
        if (this != &other) {
            Held* const old = std::exchange(m_held, std::exchange(other.m_held, nullptr));
            release(old);
        }
        return *this;
    }
    ~SharedStyle() { release(m_held); }
    // Whether this is the last holder of its record, which letting go of it frees.
    bool holds_last() const { return m_held && m_held->holders == 1; }
    // `hold_record_of` of a holder that is not the last one of its record (`holds_last`),
    // which is not freed: without the call that frees it, a caller may keep its values in
    // the registers a call changes.
    [[gnu::always_inline]] void hold_record_of_not_last(SharedStyle const& other)
    {
        if (m_held != other.m_held) {
            Held* const old = m_held;
            m_held = other.m_held;
            if (m_held && m_held->holders != 0) {
                ++m_held->holders;
            }
            if (old && old->holders != 0) {
                --old->holders;
            }
        }
    }
    // What `operator=` does, always inline.
    // OPTIMIZATION: for the walk that hands one record to the many text records of a
    // parent, where the call of the out-of-line copy cost more than the copy.
    [[gnu::always_inline]] void hold_record_of(SharedStyle const& other)
    {
        if (m_held != other.m_held) {
            Held* const old = m_held;
            m_held = other.m_held;
            if (m_held && m_held->holders != 0) {
                ++m_held->holders;
            }
            if (old && old->holders != 0 && --old->holders == 0) {
                free_record(old);
            }
        }
    }

    ComputedStyle const& operator*() const { return m_held->style; }
    ComputedStyle const* operator->() const { return &m_held->style; }
    ComputedStyle const* get() const { return m_held ? &m_held->style : nullptr; }
    // The record's own style to change.
    ComputedStyle& edit();
    // The record's own style when every field is to be written again: a shared record is not
    // copied, this holder gets a new record of the initial values instead, into which
    // `keep(fresh, old)` takes over what is to stay. A record held alone comes as it is.
    // A new record is made in `room` when one is given, else on the heap.
    template<typename Keep> ComputedStyle& edit_anew(Keep const& keep, Room* room = nullptr)
    {
        if (!alone()) {
            // Default-initialised, as `new_record_in`'s.
            Held* const own = room ? new_record_in(*room) : new Held;
            keep(own->style, m_held->style);
            release(m_held);
            m_held = own;
        } else {
            m_held->plain_lengths = 0;
        }
        return m_held->style;
    }
    // Notes, when it is so, that no length of the record (a `CssLength` field or a border's
    // width) holds a calc() tree, so that its release reads none of them. The caller changes
    // no length through a reference it took before (of `edit` or `edit_anew`); those and
    // `take` forget the note. Nothing for an initial record.
    // OPTIMIZATION: a record's lengths take most of its cache lines; the release of a
    // page's styles read them all, long after they were computed, for the tree pointers.
    void note_plain_lengths();
    // Whether no length field of `style` holds a calc() tree.
    static bool holds_plain_lengths(ComputedStyle const& style);
    // The values, moved out when nobody else holds them, else copied; the holder keeps
    // what is left.
    ComputedStyle take();
    // Serial 0 for every holder of this record at once, without a copy (the style
    // cache's restart). Nothing for a record already at 0, so the initial ones stay as
    // they are.
    void forget_serial();
    bool same_record(SharedStyle const& other) const { return m_held == other.m_held; }

    // A record and its holders; `holders` 0 marks an initial record, never counted.
    struct Held {
        ComputedStyle style;
        std::uint32_t holders { 1 };
        // 1: no length field holds a calc() tree (`note_plain_lengths`).
        std::uint8_t plain_lengths { 0 };
        // The arena whose room the record takes, or null for a record of the heap.
        Arena* arena { nullptr };
    };

    // Gives many holders of one record (`from`'s) another (`to`'s), and counts them all at
    // once when it settles (`start` again, `settle` or the end) instead of one count up and
    // one down for each. Until then `to`'s count is short by the holders handed over: the
    // caller lets nothing copy, edit, take or release either record, nor a holder handed
    // over, before it settles. `from`'s record is freed then if no holder is left.
    // OPTIMIZATION: for the walk that hands one record to the many text records of a
    // parent, where the counts cost more than the rest of a record's style.
    class Handover {
    public:
        Handover() = default;
        Handover(Handover const&) = delete;
        Handover& operator=(Handover const&) = delete;
        ~Handover() { settle(); }
        // Settles, then hands over from `from`'s record to `to`'s.
        void start(SharedStyle const& from, SharedStyle const& to)
        {
            settle();
            m_from = from.m_held;
            m_to = to.m_held;
        }
        // `holder` holds the record `start` named as `from`.
        [[gnu::always_inline]] void hand(SharedStyle& holder)
        {
            holder.m_held = m_to;
            ++m_pending;
        }
        // `hand` of `holder`, counted with the others by `note_handed`.
        // OPTIMIZATION: for a loop that hands every holder it passes, and knows their number
        // at its end.
        [[gnu::always_inline]] void hand_uncounted(SharedStyle& holder) { holder.m_held = m_to; }
        // Counts `handed` holders given over by `hand_uncounted`.
        void note_handed(std::uint32_t handed) { m_pending += handed; }
        void settle()
        {
            if (m_pending != 0) {
                count(m_from, m_to, m_pending);
                m_pending = 0;
            }
        }

    private:
        // Out of line: once a run of holders.
        static void count(Held* from, Held* to, std::uint32_t handed);

        Held* m_from { nullptr };
        Held* m_to { nullptr };
        std::uint32_t m_pending { 0 };
    };

    // Lets go of the references of many holders that are left without being destroyed (the
    // records of a document's release), counting them down by runs of one record instead of
    // one count down each. A pending run only delays its count-downs (`settle` or the end):
    // meanwhile the record stays counted for its holders let go of.
    // OPTIMIZATION: for the release of a page's records, where the text records under one
    // parent hold one record.
    class Abandon {
    public:
        Abandon() = default;
        Abandon(Abandon const&) = delete;
        Abandon& operator=(Abandon const&) = delete;
        ~Abandon() { settle(); }
        // `holder`'s reference goes with it: it is neither used nor destroyed after.
        [[gnu::always_inline]] void let_go(SharedStyle const& holder)
        {
            if (holder.m_held != m_held) {
                settle();
                m_held = holder.m_held;
            }
            ++m_pending;
        }
        void settle()
        {
            if (m_pending != 0) {
                count_down(m_held, m_pending);
                m_pending = 0;
            }
        }

    private:
        // Out of line: once a run of holders.
        static void count_down(Held* held, std::uint32_t holders);

        Held* m_held { nullptr };
        std::uint32_t m_pending { 0 };
    };

private:
    explicit SharedStyle(Held* held)
        : m_held(held)
    {
    }
    void hold()
    {
        if (m_held && m_held->holders != 0) {
            ++m_held->holders;
        }
    }
    static void release(Held* held)
    {
        if (held && held->holders != 0 && --held->holders == 0) {
            free_record(held);
        }
    }
    // Out of line: the rare end of a record stays out of every holder's copy and release.
    static void free_record(Held* held);
    // A record of the initial values in `room`, held once.
    // OPTIMIZATION: default-initialised: every field has its initialiser, and `Held {}`
    // cleared the whole record's bytes before it ran them.
    static Held* new_record_in(Room& room);
    // Held by only this holder.
    bool alone() const { return m_held->holders == 1; }

    Held* m_held;
};

// A colour field that resolves currentcolor: the element's own `color` for a currentcolor
// value, else the declared channels as a plain colour.
inline ColorValue resolve_current_color(ColorValue declared, ColorValue own_color)
{
    if (static_cast<std::uint8_t>(declared.flag) & 1) {
        return own_color;
    }
    return { web_color::ColorFlag::Color, declared.color };
}

}
