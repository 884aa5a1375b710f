#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/token_arena.h"
#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {
namespace {

TEST(ElementRecord, a_new_record_holds_the_initial_values)
{
    ElementRecord record = ElementRecord::make(kind_division);
    EXPECT_EQ(record.kind, kind_division);
    EXPECT_TRUE(record.children.empty() && record.element_fields().class_names.empty()
        && record.element_fields().class_ids.empty());
    EXPECT_TRUE(record.element_fields().pseudo_classes.empty() && record.element_fields().presentational_hints.empty()
        && record.text.empty());
    EXPECT_TRUE(record.element_fields().style_text_children.empty() && record.element_fields().matched_rules.empty()
        && record.render_items.empty());
    ElementRecordCold const& cold = record.cold_or_initial();
    EXPECT_FALSE(record.cold.has_value());
    EXPECT_TRUE(cold.patch_entries.empty() && cold.patch_styles.empty() && record.element_fields().attributes.empty());
    EXPECT_TRUE(record.element_fields().counters.empty());
    EXPECT_EQ(record.computed_style->display, display_inline);
    EXPECT_EQ(record.measure_key, -1);
    EXPECT_EQ(record.spaces_visible, 1);
    EXPECT_EQ(record.needs_measure + record.has_display_text + record.measured_font, 0u);
    EXPECT_EQ(record.text_width + record.text_height, 0);
    EXPECT_TRUE(cold.display_text.empty());
    EXPECT_EQ(record.cold_fields().layout_key, 0u);
    EXPECT_FALSE(record.parent.has_value());
    EXPECT_EQ(record.element_fields().replaced_state.index(), 0u);
    EXPECT_EQ(record.tag, 381u);
    EXPECT_EQ(record.element_fields().id, 381u);
    EXPECT_EQ(record.element_fields().applied_hint_count, 0u);
    EXPECT_EQ(record.ref_count() + record.refcounted + record.element_fields().needs_master_match
            + record.element_fields().master_matched + record.element_fields().cascaded_style_valid,
        0u);
    EXPECT_EQ(record.element_fields().paint_flags, (std::array<std::uint8_t, 4> { 0, 0, 0, 0 }));
    EXPECT_TRUE(record.element_fields().style->properties.empty());
    EXPECT_EQ(record.element_fields().style->order_counter, 0);
    EXPECT_FALSE(record.element_fields().style->declaration_log.has_value());
    EXPECT_EQ(record.element_fields().style->skip_raw_copies, 0);
}

// A word record made in one step holds what the general text record's constructor and the
// writes of its parent and ASCII mark give: every field either reads, and one style record.
TEST(ElementRecord, a_word_record_made_in_one_step_matches_one_made_and_then_written)
{
    struct Case {
        std::uint8_t kind;
        std::string_view text;
        ElementId parent;
        std::uint8_t ascii;
    };
    static constexpr Case cases[] = { { kind_text, "word", 0, 1 }, { kind_space, " ", 7, 1 }, { kind_text, "", 3, 0 },
        { kind_text, "a word longer than fifteen bytes", UINT32_MAX, 1 },
        { kind_text, std::string_view("a\0b", 3), 12, 0 }, { kind_space, "\t\n ", 1, 0 } };
    SharedStyle const text_style = SharedStyle::initial_with_display(display_inline_text);
    for (Case const& c : cases) {
        ElementRecord written(c.kind, text_style, c.text);
        written.parent = c.parent;
        written.ascii_text = c.ascii;
        ElementRecord const made(ElementRecordHeadBytes(ElementRecordHead::fresh_text(c.kind, c.parent)),
            SharedStyle::Initial(text_style), c.text, c.ascii);
        // The head's bytes made from the kind and parent themselves give the same head.
        ElementRecordHead const of_values = ElementRecordHeadBytes::fresh_text(c.kind, c.parent).head();
        EXPECT_EQ(of_values.kind, c.kind) << c.text;
        EXPECT_EQ(of_values.parent, std::optional<ElementId>(c.parent)) << c.text;
        EXPECT_EQ(
            of_values.refcounted + of_values.has_display_text + of_values.needs_measure + of_values.text_fields_stamp,
            0u)
            << c.text;
        EXPECT_EQ(of_values.text_width + of_values.text_height, 0) << c.text;
        EXPECT_EQ(made.kind, written.kind) << c.text;
        EXPECT_EQ(made.text, written.text) << c.text;
        EXPECT_EQ(made.parent, written.parent) << c.text;
        EXPECT_EQ(made.ascii_text, written.ascii_text) << c.text;
        EXPECT_TRUE(made.computed_style.same_record(written.computed_style)) << c.text;
        EXPECT_EQ(
            made.refcounted + made.has_display_text + made.needs_measure + made.text_fields_stamp + made.measured_font,
            0u);
        EXPECT_EQ(made.text_width + made.text_height, 0);
        EXPECT_EQ(made.measure_key, -1);
        EXPECT_EQ(made.spaces_visible, 1);
        EXPECT_EQ(made.tag, written.tag);
        EXPECT_TRUE(made.render_items.empty() && made.children.empty());
        EXPECT_FALSE(made.cold.has_value() || made.fields.has_value());
    }
}

// A record made from a head's bytes, and one whose head they are written into, holds every
// field of that head, none left as it was: a field added to the head, or moved, travels with
// the bytes too. The writing leaves the record's other fields as they were.
TEST(ElementRecord, head_bytes_carry_every_field_of_the_head_into_new_and_existing_records)
{
    ElementRecordHead head = ElementRecordHead::fresh_text(kind_space, 0x0A0B0C0D);
    head.refcounted = 1;
    head.has_display_text = 2;
    head.needs_measure = 1;
    head.text_width = 12.5f;
    head.text_height = -3.25f;
    head.text_fields_stamp = 0xFEDCBA98;
    ElementRecordHeadBytes const bytes(head);
    auto expect_head = [](ElementRecord const& record, char const* road) {
        EXPECT_EQ(record.kind, kind_space) << road;
        EXPECT_EQ(record.refcounted, 1) << road;
        EXPECT_EQ(record.has_display_text, 2) << road;
        EXPECT_EQ(record.needs_measure, 1) << road;
        EXPECT_EQ(record.text_width, 12.5f) << road;
        EXPECT_EQ(record.text_height, -3.25f) << road;
        EXPECT_EQ(record.parent, std::optional<ElementId>(0x0A0B0C0D)) << road;
        EXPECT_EQ(record.text_fields_stamp, 0xFEDCBA98u) << road;
    };
    SharedStyle const text_style = SharedStyle::initial_with_display(display_inline_text);
    ElementRecord const made(bytes, SharedStyle::Initial(text_style), " ", 0);
    expect_head(made, "made");
    EXPECT_EQ(made.text, " ");
    EXPECT_EQ(made.ascii_text, 0);

    // An existing record: every head field other than the bytes', and the fields around the
    // head set.
    ElementRecord written(kind_text, text_style, "a word longer than fifteen bytes");
    written.parent = 5;
    written.has_display_text = 1;
    written.text_width = 1;
    written.text_height = 2;
    written.text_fields_stamp = 9;
    written.measure_key = -3;
    written.spaces_visible = 0;
    written.ascii_text = 1;
    written.measured_font = 77;
    written.tag = 123;
    bytes.write_into(written);
    expect_head(written, "written");
    EXPECT_TRUE(written.computed_style.same_record(text_style));
    EXPECT_EQ(written.text, "a word longer than fifteen bytes");
    EXPECT_EQ(written.measure_key, -3);
    EXPECT_EQ(written.spaces_visible, 0);
    EXPECT_EQ(written.ascii_text, 1);
    EXPECT_EQ(written.measured_font, 77u);
    EXPECT_EQ(written.tag, 123u);
    EXPECT_TRUE(written.render_items.empty() && written.children.empty());
    EXPECT_FALSE(written.cold.has_value() || written.fields.has_value());
}

style::PropertyDeclaration px_declaration(float pixels)
{
    css_length::CssLength length;
    css_length::CssLength::set_value(length, pixels, css_length::unit_px);
    return style::PropertyDeclaration { length, 0, 0, 0 };
}

// A declared length in px, or -1 where the style has none.
float pixels_of(DeclaredStyle const& style, std::uint32_t property)
{
    auto const* found = style->find_property(property);
    return found ? css_length::CssLength::number_value(*found->value.get_if<css_length::CssLength>()) : -1.0f;
}

TEST(ElementRecord, declared_style_copies_share_one_record_until_one_of_them_changes)
{
    std::uint32_t const width = string_id::builtin_id("width");
    std::uint32_t const height = string_id::builtin_id("height");

    DeclaredStyle first;
    EXPECT_TRUE(first->properties.empty());
    EXPECT_FALSE(first.shares_record_with(DeclaredStyle {}));
    first.edit().add_property(width, px_declaration(5));
    first.edit().var_resolved = 1;

    // A copy of a style of its own is a copy; a sharing holder reads the same record, and
    // changing it leaves the first as it was.
    DeclaredStyle copied = first;
    EXPECT_FALSE(copied.shares_record_with(first));
    EXPECT_EQ(pixels_of(copied, width), 5.0f);
    DeclaredStyle second = first.share();
    EXPECT_TRUE(second.shares_record_with(first));
    EXPECT_EQ(pixels_of(first, width), 5.0f);
    second.edit().add_property(height, px_declaration(7));
    EXPECT_FALSE(second.shares_record_with(first));
    EXPECT_EQ(pixels_of(first, height), -1.0f);
    EXPECT_EQ(pixels_of(second, height), 7.0f);
    EXPECT_EQ(pixels_of(second, width), 5.0f);
    EXPECT_EQ(second->var_resolved, 1);

    // Clearing a shared copy's declarations keeps its other fields and the other copy whole.
    DeclaredStyle third = first;
    EXPECT_TRUE(third.shares_record_with(first));
    std::int32_t const order = first->order_counter;
    third.clear_properties();
    EXPECT_TRUE(third->properties.empty());
    EXPECT_EQ(third->order_counter, order);
    EXPECT_EQ(third->var_resolved, 1);
    EXPECT_EQ(pixels_of(first, width), 5.0f);
    EXPECT_EQ(first->order_counter, order);

    // A style of its own is changed where it is.
    style::Style const* before = &*second;
    second.edit().add_property(width, px_declaration(9));
    second.clear_properties();
    EXPECT_EQ(&*second, before);

    DeclaredStyle fourth = first;
    EXPECT_TRUE(fourth.shares_record_with(first));
    fourth.assign(style::Style {});
    EXPECT_FALSE(fourth.shares_record_with(first));
    EXPECT_TRUE(fourth->properties.empty());
    EXPECT_EQ(pixels_of(first, width), 5.0f);
}

// Whatever a holder held (nothing, declarations or a log of its own, another shared record,
// the same one, or itself), assigning it a shared style leaves it sharing that record, its
// own declarations and log gone, and every record it let go of whole for its other holders.
TEST(ElementRecord, a_holder_assigned_a_shared_style_shares_it_whatever_it_held)
{
    std::uint32_t const width = string_id::builtin_id("width");
    std::uint32_t const height = string_id::builtin_id("height");
    enum class Held { Nothing, Declarations, Log, OtherRecord, SameRecord, Itself };
    struct Case {
        char const* name;
        Held held;
    };
    Case const cases[] = {
        { "nothing", Held::Nothing },
        { "declarations of its own", Held::Declarations },
        { "a log of its own", Held::Log },
        { "another shared record", Held::OtherRecord },
        { "the same record", Held::SameRecord },
        { "itself", Held::Itself },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        DeclaredStyle made;
        made.edit().add_property(width, px_declaration(5));
        DeclaredStyle const source = made.share();
        DeclaredStyle other;
        other.edit().add_property(height, px_declaration(7));
        DeclaredStyle const other_holder = other.share();
        DeclaredStyle holder;
        switch (test.held) {
        case Held::Nothing:
            break;
        case Held::Declarations:
            holder.edit().add_property(height, px_declaration(3));
            break;
        case Held::Log:
            holder.edit().declaration_log = std::vector<style::StyleLogEntry>(1);
            break;
        case Held::OtherRecord:
            holder = other.share();
            break;
        case Held::SameRecord:
            holder = source;
            break;
        case Held::Itself:
            holder = source;
            break;
        }
        DeclaredStyle const& given = test.held == Held::Itself ? holder : source;
        holder = given;
        EXPECT_TRUE(holder.shares_record_with(source));
        EXPECT_EQ(pixels_of(holder, width), 5.0f);
        EXPECT_EQ(pixels_of(holder, height), -1.0f);
        EXPECT_FALSE(holder->declaration_log);
        // The records let go of stand for their other holders (the sanitizer builds see any
        // record freed early or never).
        EXPECT_EQ(pixels_of(other_holder, height), 7.0f);
        EXPECT_EQ(pixels_of(made, width), 5.0f);
        holder = DeclaredStyle {};
        made = DeclaredStyle {};
        EXPECT_EQ(pixels_of(source, width), 5.0f);
    }
}

// An element's declared style draws its lists from its document's arena: sharing it, taking a
// shared one over, and the copy an edit takes of a shared one keep that arena.
TEST(ElementRecord, declared_styles_keep_the_arena_of_their_lists_through_sharing)
{
    css::TokenArena* arena = css::TokenArena::create();
    css::TokenAllocator<style::Style::Entry> allocator(arena);
    arena->release();
    auto in_arena = [&] {
        DeclaredStyle style;
        style.edit().properties = decltype(style::Style::properties)(allocator);
        return style;
    };
    auto arena_of = [](DeclaredStyle const& style) { return style->properties.get_allocator().arena(); };
    style::PropertyDeclaration declaration { style::PropertyValue::Number { 1 }, 0, 0, 0 };
    std::uint32_t const width = string_id::builtin_id("width");

    DeclaredStyle made = in_arena();
    made.edit().add_property(width, declaration);
    DeclaredStyle memo = made.share();
    EXPECT_EQ(arena_of(memo), arena);
    made.edit().add_property(string_id::builtin_id("height"), declaration);
    EXPECT_EQ(arena_of(made), arena);
    EXPECT_EQ(memo->properties.size(), 1u);

    DeclaredStyle taker = in_arena();
    taker = memo;
    EXPECT_TRUE(taker.shares_record_with(memo));
    taker.edit().add_property(string_id::builtin_id("color"), declaration);
    EXPECT_EQ(arena_of(taker), arena);
    EXPECT_EQ(taker->properties.size(), 2u);

    DeclaredStyle cleared = in_arena();
    cleared = memo;
    cleared.clear_properties();
    cleared.edit().add_property(width, declaration);
    EXPECT_EQ(arena_of(cleared), arena);
    EXPECT_EQ(memo->properties.size(), 1u);
    arena->close();
}

// A shared record cut from an element's arena stays readable with its holders after
// everything else of the arena is gone (the document that made it closed the arena and let
// go of it, the holder that made it too), and its end gives the arena back last (the
// sanitizer builds see a record or arena freed early or never).
TEST(ElementRecord, a_shared_declared_style_outlives_the_arena_holders_of_its_document)
{
    std::uint32_t const width = string_id::builtin_id("width");
    for (bool const ended_by_copy : { false, true }) {
        SCOPED_TRACE(ended_by_copy ? "last holder a copy" : "last holder the shared one");
        css::TokenArena* arena = css::TokenArena::create_confined();
        DeclaredStyle kept;
        {
            css::TokenAllocator<style::Style::Entry> document_allocator(arena);
            arena->release();
            DeclaredStyle made;
            made.edit().properties = decltype(style::Style::properties)(document_allocator);
            made.edit().add_property(width, px_declaration(5));
            kept = made.share();
            arena->close();
        }
        EXPECT_EQ(pixels_of(kept, width), 5.0f);
        if (ended_by_copy) {
            DeclaredStyle copy = kept;
            kept = DeclaredStyle {};
            EXPECT_EQ(pixels_of(copy, width), 5.0f);
        }
    }
}

// The last holder of a shared record ends every value of its declarations that owns
// something (texts, lists, tokens, a length's calc() tree) and nothing twice, with none,
// one or several such values among inert ones, whether the list lives in an arena or on the
// heap; ASan and LSan see a value or an arena reference missed or ended twice, the calc()
// tree's count a length's.
TEST(ElementRecord, the_last_holder_of_a_shared_style_ends_every_value_its_declarations_own)
{
    auto const tree = std::make_shared<css_length::CalcExpr const>();
    css_length::CssLength calc_length;
    css_length::CssLength::set_calc(calc_length, tree);
    css_length::CssLength plain_length;
    css_length::CssLength::set_value(plain_length, 3, css_length::unit_px);
    std::vector<style::PropertyValue> const inert { style::PropertyValue {},
        style::PropertyValue { style::PropertyValue::Inherit {} },
        style::PropertyValue { style::CssWideKeyword::Unset },
        style::PropertyValue { style::PropertyValue::Enum { 4 } }, style::PropertyValue { plain_length },
        style::PropertyValue { style::PropertyValue::Number { 0.5f } },
        style::PropertyValue { web_color::ColorValue {} } };
    std::vector<style::PropertyValue> const owning { style::PropertyValue { std::vector<std::uint32_t> { 1, 2, 3 } },
        style::PropertyValue { calc_length },
        style::PropertyValue { std::vector<css_length::CssLength> { plain_length, calc_length } },
        style::PropertyValue { std::string("a text too long to be kept in place by the string") },
        style::PropertyValue { std::vector<std::string> { "serif", std::string(40, 'x') } },
        style::PropertyValue { std::vector<style::PropertyValue::LengthPair> { { calc_length, plain_length } } },
        style::PropertyValue { css::CssTokenList { css::CssToken {}, css::CssToken {} } } };
    long const trees_held = tree.use_count();
    // The owning values among the inert ones: none, each alone (first, between, last), all.
    struct Case {
        char const* name;
        std::vector<std::size_t> owners;
        std::size_t at;
    };
    std::vector<Case> cases { { "none", {}, 0 }, { "all", { 0, 1, 2, 3, 4, 5, 6 }, 3 } };
    for (std::size_t owner = 0; owner < owning.size(); ++owner) {
        for (std::size_t at : { std::size_t(0), std::size_t(3), inert.size() }) {
            cases.push_back(Case { "one", { owner }, at });
        }
    }
    for (bool const in_arena : { false, true }) {
        for (Case const& test : cases) {
            SCOPED_TRACE(testing::Message() << (in_arena ? "arena " : "heap ") << test.name << " at " << test.at
                                            << (test.owners.empty() ? 0 : test.owners.front()));
            std::vector<style::PropertyValue> values;
            for (std::size_t i = 0; i < inert.size(); ++i) {
                if (i == test.at) {
                    for (std::size_t owner : test.owners) {
                        values.push_back(owning[owner].clone());
                    }
                }
                values.push_back(inert[i].clone());
            }
            if (test.at >= inert.size()) {
                for (std::size_t owner : test.owners) {
                    values.push_back(owning[owner].clone());
                }
            }
            long const trees_in_values = tree.use_count() - trees_held;
            css::TokenArena* arena = in_arena ? css::TokenArena::create_confined() : nullptr;
            {
                DeclaredStyle made;
                made.edit().properties
                    = decltype(style::Style::properties)(css::TokenAllocator<style::Style::Entry>(arena));
                if (arena != nullptr) {
                    arena->release();
                }
                std::uint32_t property = 1;
                for (auto const& value : values) {
                    made.edit().add_property(property++, style::PropertyDeclaration { value.clone(), 0, 0, 0 });
                }
                DeclaredStyle holder = made.share();
                made = DeclaredStyle {};
                ASSERT_EQ(holder->properties.size(), values.size());
                EXPECT_EQ(tree.use_count(), trees_held + 2 * trees_in_values);
                if (arena != nullptr) {
                    arena->close();
                }
            }
            EXPECT_EQ(tree.use_count(), trees_held + trees_in_values);
        }
    }
}

// A holder given a shared style shares its record, whatever it held before; what it held is
// let go (a record with its last holder), and the record stays while any holder does. A calc()
// tree in each style counts the styles that hold it.
TEST(ElementRecord, a_holder_given_a_shared_style_lets_go_of_what_it_held)
{
    std::uint32_t const width = string_id::builtin_id("width");
    auto style_with = [&](std::shared_ptr<css_length::CalcExpr const> const& tree) {
        css_length::CssLength length;
        css_length::CssLength::set_calc(length, tree);
        DeclaredStyle style;
        style.edit().add_property(width, style::PropertyDeclaration { length, 0, 0, 0 });
        return style;
    };
    auto tree_of = [&](DeclaredStyle const& style) {
        return style->find_property(width)->value.get_if<css_length::CssLength>()->calc.get();
    };
    auto const given_tree = std::make_shared<css_length::CalcExpr const>();
    auto const held_tree = std::make_shared<css_length::CalcExpr const>();
    enum class Held { nothing, own_style, own_log, last_holder, one_of_two, the_same_record, itself };
    for (Held const held : { Held::nothing, Held::own_style, Held::own_log, Held::last_holder, Held::one_of_two,
             Held::the_same_record, Held::itself }) {
        SCOPED_TRACE(static_cast<int>(held));
        {
            DeclaredStyle made = style_with(given_tree);
            DeclaredStyle given = made.share();
            made = DeclaredStyle {};
            DeclaredStyle other_holder;
            DeclaredStyle holder;
            switch (held) {
            case Held::nothing:
                break;
            case Held::own_style:
                holder = style_with(held_tree);
                break;
            case Held::own_log:
                holder.edit().declaration_log.emplace();
                break;
            case Held::last_holder:
                holder = style_with(held_tree).share();
                break;
            case Held::one_of_two:
                other_holder = style_with(held_tree);
                holder = other_holder.share();
                break;
            case Held::the_same_record:
            case Held::itself:
                holder = given;
                break;
            }
            DeclaredStyle const& source = held == Held::itself ? holder : given;
            holder = source;
            EXPECT_TRUE(holder.shares_record_with(given));
            EXPECT_EQ(tree_of(holder), given_tree.get());
            EXPECT_FALSE(holder->declaration_log);
            EXPECT_EQ(given_tree.use_count(), 2);
            EXPECT_EQ(held_tree.use_count(), held == Held::one_of_two ? 2 : 1);
            // The record outlives the holder it was given by.
            given = DeclaredStyle {};
            EXPECT_EQ(given_tree.use_count(), 2);
            EXPECT_EQ(tree_of(holder), given_tree.get());
        }
        EXPECT_EQ(given_tree.use_count(), 1);
        EXPECT_EQ(held_tree.use_count(), 1);
    }
}

// The count of a counted record sits in its fields: a record without them reads 0, writing
// makes them, the style pass's sharing memo stays, and a copy (as of a kept anonymous
// record) takes the count along.
TEST(ElementRecord, the_reference_count_lives_in_the_fields_and_keeps_the_sharing_memo)
{
    for (std::uint8_t kind : { kind_text, kind_generic, kind_division }) {
        SCOPED_TRACE(static_cast<int>(kind));
        ElementRecord record = ElementRecord::make(kind);
        EXPECT_EQ(record.fields.has_value(), !is_text_kind(kind));
        EXPECT_EQ(record.ref_count(), 0u);
        record.edit_ref_count() = 2;
        EXPECT_TRUE(record.fields.has_value());
        record.edit_element_fields().sharing_memo.mode = SharingMemo::Mode::parent_serial;
        ++record.edit_ref_count();
        EXPECT_EQ(record.ref_count(), 3u);
        EXPECT_EQ(record.element_fields().sharing_memo.mode, SharingMemo::Mode::parent_serial);
        ElementRecord const copy(record);
        EXPECT_EQ(copy.ref_count(), 3u);
        EXPECT_EQ(ElementRecord::make(kind).ref_count(), 0u);
    }
}

TEST(ElementRecord, erasing_a_pseudo_class_takes_every_copy_and_keeps_the_order_of_the_rest)
{
    struct Case {
        std::vector<std::uint32_t> states;
        std::uint32_t erased;
        std::size_t removed;
        std::vector<std::uint32_t> kept;
    };
    // Up to four ids stay inline; the last cases hold more, in a block of the heap.
    Case const cases[] = {
        { {}, 7, 0, {} },
        { { 7 }, 7, 1, {} },
        { { 1, 2 }, 7, 0, { 1, 2 } },
        { { 7, 1, 7, 2 }, 7, 2, { 1, 2 } },
        { { 1, 2, 3, 7 }, 7, 1, { 1, 2, 3 } },
        { { 7, 7, 7, 7, 7, 7 }, 7, 6, {} },
        { { 1, 7, 2, 3, 7, 4, 5 }, 7, 2, { 1, 2, 3, 4, 5 } },
    };
    for (Case const& test : cases) {
        PseudoClassIds states(test.states.begin(), test.states.end());
        EXPECT_EQ(erase_pseudo_class(states, test.erased), test.removed);
        EXPECT_EQ(std::vector<std::uint32_t>(states.begin(), states.end()), test.kept);
        // What is left takes new ids as a fresh list would.
        states.push_back(9);
        EXPECT_EQ(states.back(), 9u);
        EXPECT_EQ(states.size(), test.kept.size() + 1);
    }
}

TEST(ElementRecord, input_types_without_typed_text_are_exactly_the_ten)
{
    struct Case {
        std::string_view type;
        bool takes_text;
    };
    static constexpr Case cases[]
        = { { "file", false }, { "radio", false }, { "range", false }, { "color", false }, { "reset", false },
              { "image", false }, { "hidden", false }, { "button", false }, { "submit", false }, { "checkbox", false },
              { "", true }, { "text", true }, { "number", true }, { "Checkbox", true }, { "checkbox ", true } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(input_type_takes_text(c.type), c.takes_text);
    }
}

TEST(ElementRecord, tag_names_and_attributes_by_kind)
{
    auto names = string_id::StringIdTable::with_builtin_names();
    std::vector<ElementRecord> elements;
    auto add = [&](std::uint8_t kind, std::uint32_t tag) {
        elements.push_back(ElementRecord::make(kind));
        elements.back().tag = tag;
        elements.back().edit_element_fields().attributes["href"] = "x";
        return static_cast<ElementId>(elements.size() - 1);
    };
    struct Case {
        ElementId id;
        std::string_view tag_name;
        bool has_attributes;
    };
    Case const cases[] = {
        { add(kind_anchor, string_id::builtin_id("a")), "a", true },
        { add(kind_generic, 381), "", true },
        { add(kind_generic, names->intern("my-widget")), "my-widget", true },
        { add(kind_script, string_id::builtin_id("div")), "script", false },
        { add(kind_style, 381), "style", false },
        { add(kind_text, string_id::builtin_id("div")), "", false },
        { add(kind_comment, string_id::builtin_id("div")), "", false },
        { add(kind_after, string_id::builtin_id("-tag-after")), "-tag-after", true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Element::tag_name(elements, *names, c.id), c.tag_name);
        EXPECT_EQ(Element::get_attribute(elements, c.id, "href").has_value(), c.has_attributes);
        EXPECT_FALSE(Element::get_attribute(elements, c.id, "HREF").has_value());
        EXPECT_FALSE(Element::get_attribute(elements, c.id, "hre").has_value());
    }
    EXPECT_DEATH(Element::tag_name(elements, *names, static_cast<ElementId>(elements.size())), "");
    EXPECT_DEATH(Element::get_attribute(elements, 99, "href"), "");
}

}
}
