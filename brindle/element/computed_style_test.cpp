/*
 * Checks how style records are shared, changed and freed, and which values they hold at the start
 * and after inheritance. The tests of sharing watch record addresses: an edit that returns the old
 * address proves the holder was alone, and a new address proves that another holder, or an
 * uncounted initial record, stood in the way. Freeing is watched through weak pointers to calc()
 * trees, which expire once the record that owns the tree has let it go. Later tests place records
 * in a room and count the live ones, and the last one covers comparing an element's attributes and
 * restoring its base style. Several checks rest on the sanitizers to show a leak or a use after
 * free, so a plain build proves less.
 */
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/computed_style.h"
#include "brindle/element/element_record.h"
#include "brindle/element/patch_styles.h"

namespace brindle::element {
namespace {

// A length counts as a keyword here only if it is flagged as predefined, has the wanted index and
// carries no calc() tree, so a keyword with a leftover tree fails.
bool is_keyword(CssLength const& length, std::int32_t code)
{
    return length.predefined == 1 && CssLength::keyword_index(length) == code && !length.calc;
}

// The value is compared exactly, so it suits numbers that were stored and not computed. A stored
// -0 passes for 0, a NaN never matches, and a calc() tree on the length is not looked at.
bool is_px(CssLength const& length, float value)
{
    return length.predefined == 0 && length.unit == css_length::unit_px && length.value == value;
}

// Records are made by the hundred thousand (a text record per word): the computed style
// is held by reference, shared, and the fields only elements fill are out of line, so
// that a record stays small.
TEST(ElementRecord, records_stay_small)
{
    // An upper bound and not an exact size, so the record may shrink freely; a field that pushes
    // it past 176 bytes fails here. Fields that only elements need belong behind the `fields`
    // pointer, whose size the next check pins to one pointer.
    EXPECT_LE(sizeof(ElementRecord), 176u);
    EXPECT_EQ(sizeof(decltype(ElementRecord::fields)), sizeof(void*));
    // One pointer: the count of holders lives in the record.
    EXPECT_EQ(sizeof(SharedStyle), sizeof(void*));
}

TEST(SharedStyle, a_record_held_alone_changes_in_place_and_the_initial_ones_are_never_counted)
{
    SharedStyle a { ComputedStyle {} };
    ComputedStyle const* const record = a.get();
    // `a` is the only holder of a counted record, so the edit hands back the same address and
    // copies nothing.
    EXPECT_EQ(&a.edit(), record);
    SharedStyle b = a;
    // With `b` on the record too, the edit moves `a` to a copy. The holder that edits is the one
    // that leaves; `b` keeps the old address.
    EXPECT_NE(&a.edit(), record);
    EXPECT_EQ(b.get(), record);
    // Assigning a holder to itself, or another holder of the same record, keeps it.
    SharedStyle& same = b;
    // `same` refers to `b` itself, so this is a true self-assignment. Releasing the old record
    // before counting the new one would free it here, as `b` is its last holder.
    b = same;
    SharedStyle c = b;
    b = c;
    // Takes `c` off the record, so `b` is alone again. Had one of the assignments above counted
    // once too often, the edit below would see a second holder and return a copy.
    c = SharedStyle {};
    EXPECT_EQ(&b.edit(), record);
    SharedStyle moved = std::move(b);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(moved.get(), record);
    SharedStyle& self = moved;
    // A move onto itself must not empty the holder, although a move between two holders leaves the
    // source null, as checked above.
    moved = std::move(self);
    EXPECT_EQ(moved.get(), record);
    // The initial records are read by the documents of every thread: copies and releases
    // on two threads at once write nothing to them, so no count of theirs can reach 0.
    auto churn = [] {
        // Each round copies, assigns and destroys holders of two different initial records. If a
        // count were written to them, the two threads would race on it, and a lost update could
        // bring it to 0 while holders remain.
        for (int i = 0; i < 10000; ++i) {
            SharedStyle text = SharedStyle::initial_with_display(display_inline_text);
            SharedStyle copy = text;
            SharedStyle plain;
            copy = plain;
        }
    };
    std::thread other(churn);
    // Runs on this thread while `other` runs the same loop, so the two overlap. The join comes
    // before the checks below, which then read the initial records after both loops have ended.
    churn();
    other.join();
    SharedStyle initial;
    // Editing a default holder gives it a record of its own, although no count says that the
    // initial one is shared. Writing in place would change the start values of later default
    // holders.
    EXPECT_NE(&initial.edit(), SharedStyle {}.get());
    EXPECT_TRUE(SharedStyle {}.same_record(SharedStyle::initial_with_display(display_inline)));
}

TEST(SharedStyle, a_change_copies_a_shared_record_and_take_leaves_the_others)
{
    SharedStyle const initial;
    SharedStyle a;
    EXPECT_TRUE(a.same_record(initial));
    // The first edit moves `a` off the initial record, so the 4 is written to a copy and `initial`
    // still reads the default.
    a.edit().z_index.value = 4;
    EXPECT_FALSE(a.same_record(initial));
    EXPECT_EQ(initial->z_index.value, ComputedStyle {}.z_index.value);
    SharedStyle b = a;
    // `b` shares the record at this point, so `own` refers to a fresh copy. The reference must be
    // taken after the sharing: one kept from an earlier edit would write into the record that `b`
    // now holds as well.
    ComputedStyle& own = a.edit();
    own.serial = 9;
    EXPECT_EQ(b->serial, 0);
    EXPECT_EQ(b->z_index.value, 4);
    // `b` is the last holder of the record with serial 0, since `a` moved to its own copy above.
    // Taking the value out of `b` must leave the record of `a` and its serial 9 alone.
    ComputedStyle taken = b.take();
    EXPECT_EQ(taken.z_index.value, 4);
    EXPECT_EQ(a->serial, 9);
    SharedStyle c = a;
    // Unlike `edit`, this writes to the shared record in place: `a` holds the same record and
    // reads 0 afterwards. Use it only where each holder of the record may lose its serial.
    c.forget_serial();
    EXPECT_EQ(a->serial, 0);
    EXPECT_EQ(SharedStyle::initial_with_display(display_inline_text)->display, display_inline_text);
    EXPECT_EQ(SharedStyle::initial_with_display(display_flex)->display, display_flex);
    EXPECT_TRUE(SharedStyle::initial_with_display(display_inline_text)
                    .same_record(SharedStyle::initial_with_display(display_inline_text)));
}

// A handle names only an initial record, never counted: a holder made from it shares that
// record, and its copies, changes and release leave it as it was (a count written to it, or
// a free, shows under the sanitizers and in the values read back).
TEST(SharedStyle, holders_made_from_an_initial_handle_share_the_uncounted_record)
{
    std::uint32_t const displays[] = { display_inline, display_inline_text, display_inline_block };
    for (std::uint32_t display : displays) {
        SharedStyle const initial = SharedStyle::initial_with_display(display);
        SharedStyle::Initial const handle(initial);
        // Asserted, and not merely expected, because the holders below are built from the handle
        // and would have no record to share if it were empty.
        ASSERT_TRUE(handle.has_record()) << display;
        {
            SharedStyle held(handle);
            EXPECT_TRUE(held.same_record(initial)) << display;
            SharedStyle copy = held;
            EXPECT_TRUE(copy.same_record(initial)) << display;
            // The edit moves `copy` to a record of its own, so the 5 never reaches the initial
            // one. The checks after the block read the initial record again to prove it, once the
            // holders in the block are gone.
            copy.edit().z_index.value = 5;
            EXPECT_FALSE(copy.same_record(initial)) << display;
            SharedStyle again(handle);
            again = SharedStyle {};
        }
        EXPECT_EQ(initial->display, display);
        EXPECT_EQ(initial->z_index.value, ComputedStyle {}.z_index.value);
        EXPECT_TRUE(SharedStyle(handle).same_record(SharedStyle::initial_with_display(display)));
    }
    // The handle is made from a temporary holder that is gone at the end of the expression. That
    // is sound because a handle names only records that are not freed with their holders.
    EXPECT_TRUE(SharedStyle::Initial(SharedStyle {}).has_record());
    // A counted record, alone or shared, gives an empty handle.
    SharedStyle const own { ComputedStyle {} };
    EXPECT_FALSE(SharedStyle::Initial(own).has_record());
    SharedStyle const shared = own;
    EXPECT_FALSE(SharedStyle::Initial(shared).has_record());
    // `display_flex` is served by a counted record, not by one of the lasting initial ones. A
    // handle to it could outlive the record, so it comes out empty, and a caller must ask
    // `has_record` before building a holder from it.
    EXPECT_FALSE(SharedStyle::Initial(SharedStyle::initial_with_display(display_flex)).has_record());
}

// `hold_record_of` is `operator=`: the record is counted as a copy counts it, the same record
// again changes no count, and the record given up is released (a leak or a second release
// shows under the sanitizers). A change copies a record only while another holds it.
TEST(SharedStyle, hold_record_of_counts_and_releases_as_assignment_does)
{
    SharedStyle a;
    a.edit().z_index.value = 1;
    ComputedStyle const* const record = a.get();
    SharedStyle text = SharedStyle::initial_with_display(display_inline_text);
    // The first call drops the initial record and counts the new one, giving two holders; the
    // second finds the same record and leaves the count at two. So the edit of `a` copies, and the
    // edit of `text` right after it finds `text` alone and stays in place.
    text.hold_record_of(a);
    text.hold_record_of(a);
    EXPECT_TRUE(text.same_record(a));
    EXPECT_NE(&a.edit(), record);
    EXPECT_EQ(text.get(), record);
    EXPECT_EQ(&text.edit(), record);
    SharedStyle b;
    b.edit().z_index.value = 2;
    text.hold_record_of(b);
    EXPECT_TRUE(text.same_record(b));
    // Gives up the record of `b` for an uncounted one. That must lower the count of `b` back to
    // one, which the in-place edit at the end shows.
    text.hold_record_of(SharedStyle {});
    EXPECT_TRUE(text.same_record(SharedStyle {}));
    ComputedStyle const* const own = b.get();
    EXPECT_EQ(&b.edit(), own);
}

// A handover, once settled, counts as assigning holder by holder does: the record given is
// held once more for each holder handed over and the one given up once less, freed when none
// is left. A count too high shows as a copy on the last holder's edit, one too low or a
// record not freed as a use after free or a leak under the sanitizers.
TEST(SharedStyle, a_handover_counts_as_assignment_does_once_it_settles)
{
    // One handover: `handed + kept` holders start on one record, and the first `handed` of them
    // move to another. In the first case four holders start together, three move and one stays.
    struct Case {
        char const* name;
        // Whether the record given up is an initial one, which has no count to lower; `to_initial`
        // says the same of the record given, which has no count to raise.
        bool from_initial;
        bool to_initial;
        std::size_t handed;
        // Holders of the record given up that keep it.
        std::size_t kept;
    };
    Case const cases[] = {
        { "counted to counted", false, false, 3, 1 },
        { "every holder handed over frees the record", false, false, 4, 0 },
        { "one holder", false, false, 1, 2 },
        { "none handed", false, false, 0, 2 },
        { "initial to counted", true, false, 3, 1 },
        { "counted to initial", false, true, 3, 1 },
        { "initial to initial", true, true, 2, 0 },
    };
    auto record = [](bool initial, std::int32_t z) {
        // Both kinds start from the same initial record. The edit below turns it into a counted
        // one, so two calls with `initial` set return the same record, while two calls without it
        // return different ones.
        SharedStyle style = SharedStyle::initial_with_display(display_inline_text);
        if (!initial) {
            style.edit().z_index.value = z;
        }
        return style;
    };
    // Each holder counted as handed, or the second half of them handed uncounted and
    // counted at once.
    for (bool const counted_at_once : { false, true }) {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name + std::string(counted_at_once ? ", counted at once" : ""));
            // The vector copies its holders from a temporary that is gone after this statement, so
            // the count of the old record is exactly `handed + kept` and no stray holder hides a
            // wrong count later.
            std::vector<SharedStyle> holders(c.handed + c.kept, record(c.from_initial, 1));
            SharedStyle to = record(c.to_initial, 2);
            ComputedStyle const* const given = to.get();
            {
                SharedStyle::Handover handover;
                // The record given up is read from the last holder, which still has it here even
                // when that holder is itself handed over later. It needs at least one holder, so
                // each case has `handed + kept` above 0.
                handover.start(holders.back(), to);
                // With three to hand over, the second round counts 3 / 2 = 1 by `hand` and leaves
                // two for `hand_uncounted`. With one, 1 / 2 = 0, so all go the uncounted way.
                std::size_t const counted = counted_at_once ? c.handed / 2 : c.handed;
                for (std::size_t at = 0; at < counted; ++at) {
                    handover.hand(holders[at]);
                }
                for (std::size_t at = counted; at < c.handed; ++at) {
                    handover.hand_uncounted(holders[at]);
                }
                // Tells the handover how many holders moved uncounted, two in the example of
                // three; in the first round it adds 0. It must come before the end of the block,
                // where the handover is destroyed and settles its counts. Without it the new
                // record would be counted too low and freed while still held.
                handover.note_handed(static_cast<std::uint32_t>(c.handed - counted));
            }
            for (std::size_t at = 0; at < holders.size(); ++at) {
                // The first `handed` holders must have the new record and the rest must not. In
                // the case from initial to initial both are the same record, so that case can keep
                // no holder: a kept one would match as well.
                EXPECT_EQ(holders[at].get() == given, at < c.handed);
            }
            // Drops the holders that moved, which leaves `to` as the last one on the new record.
            // Its edit then stays in place only if the handover counted exactly as many holders as
            // are released here.
            holders.erase(holders.begin(), holders.begin() + static_cast<std::ptrdiff_t>(c.handed));
            if (!c.to_initial) {
                EXPECT_EQ(&to.edit(), given);
            }
            // Only a single kept holder can prove the old count by editing in place; with two
            // left, a copy is the right result. An initial record is skipped since an edit copies
            // it however few hold it.
            if (!c.from_initial && c.kept == 1) {
                ComputedStyle const* const kept = holders[0].get();
                EXPECT_EQ(&holders[0].edit(), kept);
            }
        }
    }
}

// Starting again settles the first handover, and a settled one counts nothing again.
TEST(SharedStyle, a_handover_started_again_settles_what_it_handed)
{
    SharedStyle a;
    a.edit().z_index.value = 1;
    SharedStyle b;
    b.edit().z_index.value = 2;
    SharedStyle c;
    c.edit().z_index.value = 3;
    // The record of `a` now has five holders: `a` and these four.
    std::vector<SharedStyle> holders(4, a);
    {
        SharedStyle::Handover handover;
        handover.start(a, b);
        handover.hand(holders[0]);
        handover.hand(holders[1]);
        handover.settle();
        // A second settle must find nothing left to count. Counting the two holders again would
        // leave the record of `b` with holders that do not exist, and the last edit of `b` would
        // copy.
        handover.settle();
        // The record that was given is now the one given up: `holders[0]` goes from `a` to `b` to
        // `c`. This second handover is settled by the end of the block.
        handover.start(b, c);
        handover.hand(holders[0]);
    }
    EXPECT_TRUE(holders[0].same_record(c) && holders[1].same_record(b) && holders[2].same_record(a));
    // Leaves `a`, `b` and `c` each as the last holder of its record, so each edit in the loop must
    // return the address it had.
    holders.clear();
    for (SharedStyle* style : { &a, &b, &c }) {
        ComputedStyle const* const own = style->get();
        EXPECT_EQ(&style->edit(), own);
    }
}

TEST(ComputedStyle, a_new_record_holds_the_initial_values)
{
    // The style is copied by value, because the element record is a temporary that is gone after
    // this line.
    ComputedStyle const style = *ElementRecord::make(kind_division).computed_style;
    // The per-layer lists stand for their one initial layer while empty.
    EXPECT_TRUE(style.background_image.empty() && style.background_attachment.empty()
        && style.background_position_x.empty() && style.background_position_y.empty() && style.background_size.empty()
        && style.background_repeat.empty() && style.background_clip.empty() && style.background_origin.empty());
    EXPECT_EQ(style.background_color, (ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 0 } }));
    EXPECT_EQ(style.cursor, "auto");
    EXPECT_TRUE(style.content.empty() && style.box_shadow.empty() && style.filter.empty() && style.transform.empty());
    EXPECT_EQ(style.grid_template_columns.auto_repeat_index, -1);
    EXPECT_EQ(style.clip_path.kind, 0);

    // Keyword 0 (auto, none, normal) and 0px fields.
    for (auto const* length : { &style.z_index, &style.width, &style.width_specified, &style.height, &style.min_width,
             &style.min_height, &style.max_width, &style.max_height, &style.left, &style.right, &style.top,
             &style.bottom, &style.line_height, &style.font_weight, &style.flex_basis }) {
        EXPECT_TRUE(is_keyword(*length, 0));
    }
    for (auto const* length :
        { &style.margin_left, &style.margin_right, &style.margin_top, &style.margin_bottom, &style.padding_left,
            &style.padding_right, &style.padding_top, &style.padding_bottom, &style.border_top_left_radius_x,
            &style.border_bottom_left_radius_y, &style.text_indent, &style.border_spacing_x, &style.border_spacing_y,
            &style.row_gap, &style.column_gap, &style.letter_spacing, &style.word_spacing, &style.outline_offset }) {
        EXPECT_TRUE(is_px(*length, 0));
    }
    EXPECT_TRUE(is_keyword(style.font_size, 3));
    EXPECT_TRUE(is_px(style.outline_width, 3));
    EXPECT_EQ(style.transform_origin_x.unit, css_length::unit_percentage);
    EXPECT_EQ(style.transform_origin_y.value, 50);
    for (auto const* side : { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
        // The width is 3px even though the style of the side is 0, so the width alone does not
        // tell whether a side has a border.
        EXPECT_TRUE(is_px(side->width, 3));
        EXPECT_EQ(side->style, 0u);
        // The channel values are part of the comparison even under the `CurrentColor` flag, so the
        // initial value must be stored with these exact channels to compare equal.
        EXPECT_EQ(side->color, (ColorValue { web_color::ColorFlag::CurrentColor, { 0, 0, 0, 255 } }));
    }
    EXPECT_EQ(style.outline_color.flag, web_color::ColorFlag::CurrentColor);
    EXPECT_EQ(style.text_decoration_color.flag, web_color::ColorFlag::CurrentColor);
    EXPECT_EQ(style.color, (ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 255 } }));
    EXPECT_EQ(style.accent_color, (ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 0 } }));

    struct Code {
        char const* name;
        std::uint32_t value;
        std::uint32_t expected;
    };
    // The expected codes are plain numbers and not the named constants, so renumbering a constant
    // fails here instead of passing unseen on both sides.
    Code const codes[] = {
        { "display", style.display, 2 },
        { "text_align", style.text_align, 4 },
        { "list_style_type", style.list_style_type, 2 },
        { "list_style_position", style.list_style_position, 1 },
        { "border_collapse", style.border_collapse, 1 },
        { "justify_content", style.justify_content, 1 },
        { "align_items", style.align_items, 2 },
        { "align_self", style.align_self, 0 },
        { "align_content", style.align_content, 7 },
        { "justify_items", style.justify_items, 1 },
        { "justify_self", style.justify_self, 0 },
        { "position", style.position, 0 },
        { "overflow", style.overflow, 0 },
        { "float", style.float_, 0 },
        { "vertical_align", style.vertical_align, 0 },
        { "outline_style", style.outline_style, 0 },
        { "center_content_vertically", style.center_content_vertically, 0 },
    };
    for (auto const& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
    EXPECT_EQ(style.flex_grow, 0.0f);
    EXPECT_EQ(style.flex_shrink, 1.0f);
    EXPECT_EQ(style.opacity, 1.0f);
    EXPECT_EQ(style.aspect_ratio, 0.0f);
    EXPECT_EQ(style.font, 0u);
    EXPECT_EQ(style.grid_column, (GridPlacement { 0, 0, 0 }));
}

TEST(ComputedStyle, inherit_from_takes_the_inherited_fields_only)
{
    ComputedStyle parent;
    parent.color = { web_color::ColorFlag::Color, { 1, 2, 3, 255 } };
    parent.font_family = SharedText("serif");
    parent.font_size = px_length(20);
    parent.line_height_px = 24;
    parent.text_align = text_align_center;
    parent.white_space = white_space_pre;
    parent.visibility = 1;
    parent.list_style_type = list_decimal;
    parent.text_shadow.push_back(ShadowEntry {});
    parent.border_spacing_x = px_length(4);
    parent.cursor = "pointer";
    // Not inherited.
    parent.display = display_block;
    parent.margin_left = px_length(7);
    parent.background_color = opaque_black;
    parent.opacity = 0.5f;
    parent.box_shadow.push_back(ShadowEntry {});
    parent.border_left.style = border_solid;
    parent.position = position_relative;

    // The child starts from the initial values and takes over the inherited fields. The 20px font
    // size comes across, while the 7px margin goes back to 0px. `text_shadow` and `box_shadow`
    // hold the same kind of entry, yet only the first is inherited.
    ComputedStyle const child = ComputedStyle::inherit_from(parent);
    EXPECT_EQ(child.color, parent.color);
    EXPECT_EQ(child.font_family, "serif");
    EXPECT_TRUE(is_px(child.font_size, 20));
    EXPECT_EQ(child.line_height_px, 24);
    EXPECT_EQ(child.text_align, text_align_center);
    EXPECT_EQ(child.white_space, white_space_pre);
    EXPECT_EQ(child.visibility, 1u);
    EXPECT_EQ(child.list_style_type, list_decimal);
    EXPECT_EQ(child.text_shadow.size(), 1u);
    EXPECT_TRUE(is_px(child.border_spacing_x, 4));
    EXPECT_EQ(child.cursor, "pointer");

    EXPECT_EQ(child.display, display_inline);
    EXPECT_TRUE(is_px(child.margin_left, 0));
    EXPECT_EQ(child.background_color, transparent_color);
    EXPECT_EQ(child.opacity, 1.0f);
    EXPECT_TRUE(child.box_shadow.empty());
    EXPECT_EQ(child.border_left.style, border_none);
    EXPECT_EQ(child.position, position_static);
}

TEST(ComputedStyle, same_inherited_compares_the_inherited_fields_bit_for_bit)
{
    ComputedStyle parent;
    parent.font_family = SharedText("serif");
    parent.font_size = px_length(20);
    // A NaN is unequal to itself as a float, so comparing by value would call the parent different
    // from its own child. Comparing bits finds them alike.
    parent.letter_spacing = px_length(std::numeric_limits<float>::quiet_NaN());
    parent.text_shadow.push_back(ShadowEntry {});
    // A record that differs only in fields that are not inherited is alike, and hashes alike.
    ComputedStyle other = ComputedStyle::inherit_from(parent);
    other.margin_left = px_length(7);
    other.display = display_block;
    other.serial = 9;
    EXPECT_TRUE(ComputedStyle::same_inherited(parent, other));
    EXPECT_EQ(ComputedStyle::inherited_hash(parent), ComputedStyle::inherited_hash(other));

    struct Case {
        char const* name;
        void (*change)(ComputedStyle&);
    };
    // The `-0 text indent` case differs from the parent's 0px in the sign bit alone, and `another
    // NaN` flips the sign of a value that is a NaN on both sides. The `calc tree` case sets the
    // pointer and leaves the rest of the length as it was. Comparing numbers alone would miss all
    // three.
    Case const cases[] = {
        { "color",
            [](ComputedStyle& s) {
                s.color = { web_color::ColorFlag::Color, { 1, 2, 3, 255 } };
            } },
        { "font_family", [](ComputedStyle& s) { s.font_family = SharedText("sans-serif"); } },
        { "font", [](ComputedStyle& s) { s.font = 5; } },
        { "font_metrics", [](ComputedStyle& s) { s.font_metrics.descent = 1; } },
        { "-0 font size", [](ComputedStyle& s) { s.font_size = px_length(-0.0f); } },
        { "-0 text indent", [](ComputedStyle& s) { s.text_indent = px_length(-0.0f); } },
        { "another NaN",
            [](ComputedStyle& s) { s.letter_spacing = px_length(-std::numeric_limits<float>::quiet_NaN()); } },
        { "line_height_px", [](ComputedStyle& s) { s.line_height_px = 1; } },
        { "calc tree", [](ComputedStyle& s) { s.word_spacing.calc = std::make_shared<css_length::CalcExpr const>(); } },
        { "shadow colour", [](ComputedStyle& s) { s.text_shadow[0].color = opaque_black; } },
        { "shadows", [](ComputedStyle& s) { s.text_shadow.clear(); } },
        { "white_space", [](ComputedStyle& s) { s.white_space = white_space_pre; } },
        { "visibility", [](ComputedStyle& s) { s.visibility = 1; } },
        { "cursor", [](ComputedStyle& s) { s.cursor = "pointer"; } },
        { "decoration", [](ComputedStyle& s) { s.text_decoration_line = 1; } },
        { "decoration thickness", [](ComputedStyle& s) { s.text_decoration_thickness = px_length(2); } },
        { "accent",
            [](ComputedStyle& s) {
                s.accent_color = { web_color::ColorFlag::Color, { 0, 0, 0, 1 } };
            } },
        { "keyword size", [](ComputedStyle& s) { s.font_size_is_keyword = 1; } },
        { "caption side", [](ComputedStyle& s) { s.caption_side = 1; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so exactly one change separates it from the parent.
        // `text_shadow[0]` exists in it because the list was inherited.
        ComputedStyle changed = other;
        c.change(changed);
        EXPECT_FALSE(ComputedStyle::same_inherited(parent, changed));
        EXPECT_FALSE(ComputedStyle::same_inherited(changed, parent));
        // What `copy_inherited` copies is alike again.
        ComputedStyle copied;
        // The target starts with initial values, so the match below proves that the copy carries
        // over even the -0, the NaN bits and the calc() pointer. The hash is checked only for
        // records that are alike: records that differ may still share a hash.
        ComputedStyle::copy_inherited(copied, changed);
        EXPECT_TRUE(ComputedStyle::same_inherited(copied, changed));
        EXPECT_EQ(ComputedStyle::inherited_hash(copied), ComputedStyle::inherited_hash(changed));
    }
}

TEST(ComputedStyle, used_overflow_prefers_a_non_visible_y)
{
    // The second argument wins unless it is `overflow_visible`, and then the first is returned. So
    // auto with clip gives clip, even though both are non-visible.
    EXPECT_EQ(ComputedStyle::used_overflow(overflow_hidden, overflow_visible), overflow_hidden);
    EXPECT_EQ(ComputedStyle::used_overflow(overflow_visible, overflow_scroll), overflow_scroll);
    EXPECT_EQ(ComputedStyle::used_overflow(overflow_auto, overflow_clip), overflow_clip);
}

TEST(ComputedStyle, currentcolor_resolves_to_the_own_colour)
{
    ColorValue const own { web_color::ColorFlag::CurrentColor, { 0, 0, 0, 255 } };
    // The lookup goes one step only: if the own colour is itself flagged `CurrentColor`, it comes
    // back unchanged. A caller can therefore still receive an unresolved colour.
    EXPECT_EQ(resolve_current_color(current_color, own), own);
    ColorValue const red { web_color::ColorFlag::Color, { 255, 0, 0, 255 } };
    EXPECT_EQ(resolve_current_color(red, own), red);
}

TEST(ComputedStyle, copies_share_calc_trees_and_duplicate_lists)
{
    ComputedStyle style;
    CssLength::set_calc(style.width, std::make_shared<css_length::CalcExpr const>());
    style.box_shadow.push_back(ShadowEntry {});
    ComputedStyle copy = style;
    // The pointers are compared, so the copy holds the same tree and not an equal one. Sharing is
    // sound as the tree is const, whereas the shadow list below is the copy's own and can be
    // cleared without touching the source.
    EXPECT_EQ(copy.width.calc, style.width.calc);
    copy.box_shadow.clear();
    EXPECT_EQ(style.box_shadow.size(), 1u);
}

// A record noted to hold plain lengths is freed without its lengths' destructors: a calc()
// tree in any length must keep the note off, or the tree would outlive the record.
TEST(SharedStyle, a_calc_tree_in_any_length_is_freed_with_its_record)
{
    // Each field by name, so that a failure says which.
    struct Case {
        char const* name;
        // Returns a reference into the record, so the test can put the tree in the field itself
        // and not in a copy of it.
        CssLength& (*field)(ComputedStyle&);
    };
    // A length field that is not listed goes unchecked, so a new `CssLength` member of
    // `ComputedStyle` or of its border sides needs a line here. Lengths held in lists are a matter
    // for the next test.
    Case const cases[] = {
        { "z_index", [](ComputedStyle& s) -> CssLength& { return s.z_index; } },
        { "margin_left", [](ComputedStyle& s) -> CssLength& { return s.margin_left; } },
        { "margin_right", [](ComputedStyle& s) -> CssLength& { return s.margin_right; } },
        { "margin_top", [](ComputedStyle& s) -> CssLength& { return s.margin_top; } },
        { "margin_bottom", [](ComputedStyle& s) -> CssLength& { return s.margin_bottom; } },
        { "padding_left", [](ComputedStyle& s) -> CssLength& { return s.padding_left; } },
        { "padding_right", [](ComputedStyle& s) -> CssLength& { return s.padding_right; } },
        { "padding_top", [](ComputedStyle& s) -> CssLength& { return s.padding_top; } },
        { "padding_bottom", [](ComputedStyle& s) -> CssLength& { return s.padding_bottom; } },
        { "border_left.width", [](ComputedStyle& s) -> CssLength& { return s.border_left.width; } },
        { "border_top.width", [](ComputedStyle& s) -> CssLength& { return s.border_top.width; } },
        { "border_right.width", [](ComputedStyle& s) -> CssLength& { return s.border_right.width; } },
        { "border_bottom.width", [](ComputedStyle& s) -> CssLength& { return s.border_bottom.width; } },
        { "border_top_left_radius_x", [](ComputedStyle& s) -> CssLength& { return s.border_top_left_radius_x; } },
        { "border_top_left_radius_y", [](ComputedStyle& s) -> CssLength& { return s.border_top_left_radius_y; } },
        { "border_top_right_radius_x", [](ComputedStyle& s) -> CssLength& { return s.border_top_right_radius_x; } },
        { "border_top_right_radius_y", [](ComputedStyle& s) -> CssLength& { return s.border_top_right_radius_y; } },
        { "border_bottom_right_radius_x",
            [](ComputedStyle& s) -> CssLength& { return s.border_bottom_right_radius_x; } },
        { "border_bottom_right_radius_y",
            [](ComputedStyle& s) -> CssLength& { return s.border_bottom_right_radius_y; } },
        { "border_bottom_left_radius_x", [](ComputedStyle& s) -> CssLength& { return s.border_bottom_left_radius_x; } },
        { "border_bottom_left_radius_y", [](ComputedStyle& s) -> CssLength& { return s.border_bottom_left_radius_y; } },
        { "width", [](ComputedStyle& s) -> CssLength& { return s.width; } },
        { "width_specified", [](ComputedStyle& s) -> CssLength& { return s.width_specified; } },
        { "height", [](ComputedStyle& s) -> CssLength& { return s.height; } },
        { "min_width", [](ComputedStyle& s) -> CssLength& { return s.min_width; } },
        { "min_height", [](ComputedStyle& s) -> CssLength& { return s.min_height; } },
        { "max_width", [](ComputedStyle& s) -> CssLength& { return s.max_width; } },
        { "max_height", [](ComputedStyle& s) -> CssLength& { return s.max_height; } },
        { "left", [](ComputedStyle& s) -> CssLength& { return s.left; } },
        { "right", [](ComputedStyle& s) -> CssLength& { return s.right; } },
        { "top", [](ComputedStyle& s) -> CssLength& { return s.top; } },
        { "bottom", [](ComputedStyle& s) -> CssLength& { return s.bottom; } },
        { "text_indent", [](ComputedStyle& s) -> CssLength& { return s.text_indent; } },
        { "line_height", [](ComputedStyle& s) -> CssLength& { return s.line_height; } },
        { "font_size", [](ComputedStyle& s) -> CssLength& { return s.font_size; } },
        { "font_weight", [](ComputedStyle& s) -> CssLength& { return s.font_weight; } },
        { "text_decoration_thickness", [](ComputedStyle& s) -> CssLength& { return s.text_decoration_thickness; } },
        { "border_spacing_x", [](ComputedStyle& s) -> CssLength& { return s.border_spacing_x; } },
        { "border_spacing_y", [](ComputedStyle& s) -> CssLength& { return s.border_spacing_y; } },
        { "flex_basis", [](ComputedStyle& s) -> CssLength& { return s.flex_basis; } },
        { "row_gap", [](ComputedStyle& s) -> CssLength& { return s.row_gap; } },
        { "column_gap", [](ComputedStyle& s) -> CssLength& { return s.column_gap; } },
        { "letter_spacing", [](ComputedStyle& s) -> CssLength& { return s.letter_spacing; } },
        { "word_spacing", [](ComputedStyle& s) -> CssLength& { return s.word_spacing; } },
        { "transform_origin_x", [](ComputedStyle& s) -> CssLength& { return s.transform_origin_x; } },
        { "transform_origin_y", [](ComputedStyle& s) -> CssLength& { return s.transform_origin_y; } },
        { "outline_width", [](ComputedStyle& s) -> CssLength& { return s.outline_width; } },
        { "outline_offset", [](ComputedStyle& s) -> CssLength& { return s.outline_offset; } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Declared outside the block so that it outlives the holder. It owns nothing and expires
        // when the last owner of the tree is gone.
        std::weak_ptr<css_length::CalcExpr const> tree;
        {
            SharedStyle holder { ComputedStyle {} };
            auto made = std::make_shared<css_length::CalcExpr const>();
            tree = made;
            // The local pointer is moved in, which leaves the record as the sole owner of the
            // tree. A copy would not hide a leak, but moving keeps the ownership plain: one
            // record, one tree.
            CssLength::set_calc(test.field(holder.edit()), std::move(made));
            EXPECT_FALSE(SharedStyle::holds_plain_lengths(*holder));
            // Asks for the note although the record holds a tree, so the call has to look at the
            // lengths itself and decline. If it took the caller's word, the tree would survive the
            // block and the check below would fail.
            holder.note_plain_lengths();
        }
        EXPECT_TRUE(tree.expired());
    }
    EXPECT_TRUE(SharedStyle::holds_plain_lengths(ComputedStyle {}));
}

// The other fields that own memory are freed with a record noted plain: trees in lists
// here, and the texts (which a leak check of the sanitizer builds sees).
TEST(SharedStyle, a_record_noted_plain_frees_its_lists_and_texts)
{
    std::vector<std::weak_ptr<css_length::CalcExpr const>> trees;
    {
        SharedStyle holder { ComputedStyle {} };
        ComputedStyle& style = holder.edit();
        // Makes a length with a tree of its own and keeps a weak pointer to it, so each place
        // filled below can be checked separately after the release.
        auto tree = [&] {
            CssLength length;
            auto made = std::make_shared<css_length::CalcExpr const>();
            trees.push_back(made);
            CssLength::set_calc(length, std::move(made));
            return length;
        };
        // 64 characters are more than the common standard libraries store inside the string
        // object, so each text owns heap memory that a leak check can see.
        std::string const text(64, 'x');
        for (std::string* field : { &style.list_style_image, &style.list_style_image_baseurl,
                 &style.background_image_baseurl, &style.text_emphasis_style, &style.cursor, &style.content,
                 &style.font_variant_numeric, &style.font_feature_settings }) {
            *field = text;
        }
        style.font_family = SharedText(text);
        style.background_image.emplace_back().url = text;
        for (auto* list : { &style.background_attachment, &style.background_repeat, &style.background_clip,
                 &style.background_origin }) {
            list->push_back(1);
        }
        style.background_position_x.push_back(tree());
        style.background_position_y.push_back(tree());
        style.background_size.emplace_back().width = tree();
        for (auto* grid : { &style.grid_template_columns, &style.grid_template_rows, &style.grid_auto_rows }) {
            grid->tracks.emplace_back().min = tree();
            grid->auto_repeat_tracks.emplace_back().max = tree();
        }
        style.text_shadow.emplace_back().blur = tree();
        style.box_shadow.emplace_back().spread = tree();
        style.filter.emplace_back().radius = tree();
        style.backdrop_filter.emplace_back().offset_x = tree();
        style.clip_path.lengths.push_back(tree());
        style.transform.emplace_back().tx = tree();
        // Trees inside lists do not stand in the way of the note: it speaks only of the lengths
        // held directly in the record. The lists still have to be destroyed in full, which the
        // fifteen trees placed above check.
        EXPECT_TRUE(SharedStyle::holds_plain_lengths(style));
        holder.note_plain_lengths();
    }
    for (auto const& tree : trees) {
        EXPECT_TRUE(tree.expired());
    }
}

// The note lasts only until the record may change again.
TEST(SharedStyle, edit_and_edit_anew_forget_the_note)
{
    struct Case {
        char const* name;
        // The way to open the record for writing. Both must drop the note, since the caller may
        // put a tree in any length through the returned reference.
        ComputedStyle& (*open)(SharedStyle&);
    };
    Case const cases[] = {
        { "edit", [](SharedStyle& s) -> ComputedStyle& { return s.edit(); } },
        { "edit_anew", [](SharedStyle& s) -> ComputedStyle& { return s.edit_anew([](auto&, auto const&) {}); } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        std::weak_ptr<css_length::CalcExpr const> tree;
        {
            SharedStyle holder { ComputedStyle {} };
            holder.edit();
            // The record is noted plain first and gets its tree only afterwards, with no second
            // note. If opening it kept the old note, the release would skip the destructor of
            // `width` and the tree would never expire.
            holder.note_plain_lengths();
            auto made = std::make_shared<css_length::CalcExpr const>();
            tree = made;
            CssLength::set_calc(test.open(holder).width, std::move(made));
        }
        EXPECT_TRUE(tree.expired());
    }
}

}
}

namespace brindle::element {
namespace {

// Records made in a room: each keeps its own values, a freed one's room is taken by the
// next, and copies for a change (`edit` of a shared record) go to the heap.
TEST(SharedStyleRoom, records_keep_their_values_and_the_room_of_freed_ones_is_taken_again)
{
    SharedStyle::Room room;
    EXPECT_EQ(room.live(), 0u);
    // More records than the first chunks hold.
    constexpr std::size_t count = 300;
    // The holders all start on the shared initial record, so the first `edit_anew` of each has to
    // make a new record, and it makes it in the room.
    std::vector<SharedStyle> holders(count);
    auto make = [&](std::size_t at) {
        // The callback receives the new record and the old one, and here it carries the serial
        // over. The line after it then sets the value the test reads back.
        ComputedStyle& style = holders[at].edit_anew(
            [](ComputedStyle& fresh, ComputedStyle const& old) { fresh.serial = old.serial; }, &room);
        style.serial = static_cast<std::int32_t>(at + 1);
        // Number and letter differ between neighbours, so records that overlapped in the room
        // would show. Index 27 gets serial 28 and forty times `b`, as 27 % 26 is 1.
        style.content = std::string(40, static_cast<char>('a' + at % 26));
        holders[at].note_plain_lengths();
    };
    for (std::size_t at = 0; at < count; ++at) {
        make(at);
    }
    EXPECT_EQ(room.live(), count);
    std::vector<ComputedStyle const*> freed;
    for (std::size_t at = 0; at < count; at += 2) {
        // The addresses are kept only to be compared and are not read through, as the records they
        // point to are released on the next line.
        freed.push_back(holders[at].get());
        holders[at] = SharedStyle {};
    }
    EXPECT_EQ(room.live(), count / 2);
    for (std::size_t at = 0; at < count; at += 2) {
        make(at);
        // The new record may sit in the place of any freed one, so the search covers the whole
        // list and asks for no order of reuse. A room that grew instead would give an address that
        // is not in it.
        EXPECT_NE(std::find(freed.begin(), freed.end(), holders[at].get()), freed.end());
    }
    EXPECT_EQ(room.live(), count);
    for (std::size_t at = 0; at < count; ++at) {
        SCOPED_TRACE(at);
        // Covers both halves: the odd ones must have survived the release of their neighbours, and
        // the even ones must hold their new values with nothing left of the old.
        EXPECT_EQ(holders[at]->serial, static_cast<std::int32_t>(at + 1));
        EXPECT_EQ(holders[at]->content, std::string(40, static_cast<char>('a' + at % 26)));
    }
    // A record held alone is computed again where it is; a shared one is copied to the heap.
    ComputedStyle const* const first = holders[0].get();
    EXPECT_EQ(&holders[0].edit_anew([](auto&, auto const&) {}, &room), first);
    SharedStyle copy = holders[1];
    // `copy` keeps the record in the room with serial 2, while `holders[1]` moves to the heap.
    // That is why the live count stays at 300 here and falls to 299 only when `copy` lets go.
    holders[1].edit().serial = -1;
    EXPECT_EQ(room.live(), count);
    EXPECT_EQ(copy->serial, 2);
    copy = SharedStyle {};
    EXPECT_EQ(room.live(), count - 1);
}

// The room lasts while a record in it does, whichever goes first; a record's calc() trees
// and texts go with it on both roads of its release (noted plain or not).
TEST(SharedStyleRoom, a_record_outliving_its_room_stays_sound)
{
    struct Case {
        char const* name;
        // Chooses whether the holders are cleared inside the block, while the room stands, or only
        // after the room object has been destroyed.
        bool room_goes_first;
        bool noted_plain;
    };
    Case const cases[] = {
        { "room first, plain", true, true },
        { "room first, with a tree", true, false },
        { "records first, plain", false, true },
        { "records first, with a tree", false, false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        std::weak_ptr<css_length::CalcExpr const> tree;
        // Declared outside the block that owns the room, so the records can outlive it.
        std::vector<SharedStyle> holders(3);
        {
            auto room = std::make_unique<SharedStyle::Room>();
            for (auto& holder : holders) {
                ComputedStyle& style = holder.edit_anew([](auto&, auto const&) {}, room.get());
                style.font_family = SharedText(std::string(64, 'f'));
                auto made = std::make_shared<css_length::CalcExpr const>();
                tree = made;
                style.text_shadow.emplace_back().blur = element::px_length(1);
                // Selects the road of release. In a shadow's blur the tree sits in a list and the
                // note can be taken; in `width` it sits in a length of the record, so the same
                // call below must leave the note off.
                CssLength::set_calc(test.noted_plain ? style.text_shadow[0].blur : style.width, std::move(made));
                holder.note_plain_lengths();
            }
            EXPECT_EQ(room->live(), 3u);
            if (!test.room_goes_first) {
                // Releasing the holders while the room stands must bring its live count down to 0.
                holders.clear();
                EXPECT_EQ(room->live(), 0u);
            }
        }
        // Reads the records after the room object is gone, which is sound only if its memory stays
        // for them. When the records went first the vector is empty and the loop does nothing.
        for (auto const& holder : holders) {
            EXPECT_EQ(holder->font_family, std::string(64, 'f'));
        }
        holders.clear();
        EXPECT_TRUE(tree.expired());
    }
}

TEST(PatchStyles, compares_attributes_without_class_and_restores_the_base_style)
{
    std::vector<ElementRecord> elements { ElementRecord::make(kind_division) };
    using Map = brindle::element::AttributeMap;
    elements[0].edit_element_fields().attributes = Map { { "class", "x" }, { "id", "a" } };
    EXPECT_TRUE(attributes_equal_except_class(elements, 0, Map { { "id", "a" } }));
    // The class is left out on the element's side only: the same map with its class in it does not
    // match. Callers must pass the new attributes with the class already removed.
    EXPECT_FALSE(attributes_equal_except_class(elements, 0, Map { { "class", "x" }, { "id", "a" } }));
    EXPECT_FALSE(attributes_equal_except_class(elements, 0, Map { { "id", "b" } }));
    elements[0].edit_element_fields().attributes = Map { { "id", "a" }, { "title", "b" } };
    // The element has an attribute that the map lacks, so checking only that the map's entries are
    // present would wrongly find them equal.
    EXPECT_FALSE(attributes_equal_except_class(elements, 0, Map { { "id", "a" } }));

    // Nothing to restore until a style attribute was merged.
    elements[0].edit_element_fields().style.edit().add_property(
        5, style::PropertyDeclaration { style::PropertyValue::Number { 1 }, 0, 0, 1 });
    // `cascaded_style_valid` has not been set by this test yet, so the call must leave the style
    // alone, and the declaration added above is still there.
    restore_base_style(elements, 0);
    EXPECT_TRUE(has_var_declarations(*elements[0].element_fields().style));
    elements[0].edit_element_fields().cascaded_style = style::Style {};
    // The flag, not the content, says that a base style is stored: the one set above is empty and
    // is restored all the same, which removes the declaration.
    elements[0].edit_element_fields().cascaded_style_valid = 1;
    restore_base_style(elements, 0);
    EXPECT_FALSE(has_var_declarations(*elements[0].element_fields().style));
    // Restoring clears the flag, so a stored base style is used once, and another call does not
    // overwrite later changes to the style.
    EXPECT_EQ(elements[0].element_fields().cascaded_style_valid, 0);
}

}
}
