// The text-run table of the layout document and what uses it: the caret hit test and the
// selection highlight of the paint lists.

#include "renderer/text_runs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "brindle/layout/layout.h"
#include "css/color.h"
#include "document/document_support.h"
#include "renderer/document_engine.h"
#include "renderer/layer_update.h"

namespace renderer {

namespace {

namespace el = brindle::element;
using brindle::element::ElementId;
using brindle::element::RenderItemHandle;
using brindle::render_item::RenderItem;

// Where the content boxes of an item's children start in document coordinates, as
// `document_position` adds them up, kept per item so that a walk over every text costs
// one step per box instead of one per ancestor.
class ChildOrigins {
public:
    // Keeps a reference to the document and remembers origins without ever dropping them, so an
    // instance is good for one walk over an unchanged layout.
    explicit ChildOrigins(brindle::document::Document const& document)
        : m_document(document)
    {
    }

    // The document position of a text item's content box.
    std::pair<float, float> position_of(RenderItemHandle handle)
    {
        auto const& items = m_document.render.items;
        RenderItem const& record = items.item(handle);
        // The item's own scroll offset plays no part here: scrolling moves an item's children, not
        // its own content box.
        auto const own = shift_of(handle, record);
        std::pair<float, float> base { 0, 0 };
        // A fixed item, or one whose parent is missing or no longer live, is placed from the
        // document's origin.
        if (!own.fixed && record.parent && items.is_live(*record.parent)) {
            base = children_of(*record.parent);
        }
        return { base.first + record.content_x + own.dx, base.second + record.content_y + own.dy };
    }

private:
    struct Shift {
        float dx { 0 };
        float dy { 0 };
        bool fixed { false };
    };

    Shift shift_of(RenderItemHandle handle, RenderItem const& record) const
    {
        // A sticky item is moved from its laid-out place by the offset the layout reports; other
        // positions add no shift, and fixed is only flagged so that callers stop climbing.
        std::uint32_t const position = m_document.element(record.element).computed_style->position;
        if (position == el::position_sticky) {
            auto const sticky = brindle::layout::sticky_offset(m_document, handle);
            return { sticky.dx, sticky.dy, false };
        }
        return { 0, 0, position == el::position_fixed };
    }

    // Iterative: a nest of a million boxes must not recurse.
    std::pair<float, float> children_of(RenderItemHandle handle)
    {
        auto const& items = m_document.render.items;
        // The chain is a member so that its storage is reused from one lookup to the next.
        m_chain.clear();
        std::pair<float, float> base { 0, 0 };
        RenderItemHandle at = handle;
        while (true) {
            // Climbing stops at the first ancestor with a known origin, so texts under the same
            // boxes do not repeat the climb.
            if (auto found = m_known.find(at.index); found != m_known.end()) {
                base = found->second;
                break;
            }
            m_chain.push_back(at);
            RenderItem const& record = items.item(at);
            // A fixed box stands at the document's origin (the widget does not scroll).
            if (shift_of(at, record).fixed || !record.parent || !items.is_live(*record.parent)) {
                break;
            }
            at = *record.parent;
        }
        // Goes back down from the outermost box, as each origin needs its parent's. A box with
        // content at y 20, scrolled by 5, gives its children 15; a text at 3 inside it then stands
        // at 18.
        for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
            RenderItem const& record = items.item(*it);
            auto const shift = shift_of(*it, record);
            float const sx = record.scroll_state() ? record.scroll_state()->offset_x : 0;
            float const sy = record.scroll_state() ? record.scroll_state()->offset_y : 0;
            base = { base.first + record.content_x + shift.dx - sx, base.second + record.content_y + shift.dy - sy };
            m_known.emplace(it->index, base);
        }
        return base;
    }

    brindle::document::Document const& m_document;
    // The origin of an item's children by item index, filled by children_of.
    std::unordered_map<std::uint32_t, std::pair<float, float>> m_known;
    std::vector<RenderItemHandle> m_chain;
};

// Compares representations rather than values: a NaN equals the same NaN, while 0 and -0 differ.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Tells whether a rebuilt run may take over the old run's measurements, which depend on its font,
// text and width. The flags for selection and the block are not compared, as the fresh run brings
// its own.
bool same_place(LaidOutTextRun const& a, LaidOutTextRun const& b)
{
    return a.node == b.node && a.offset == b.offset && a.font == b.font && a.text == b.text && same_bits(a.x, b.x)
        && same_bits(a.y, b.y) && same_bits(a.width, b.width) && same_bits(a.height, b.height);
}

// The whole pixel row of a y, rounded down: 12.98 gives 12 and -0.5 gives -1. Clamping to a
// billion keeps the cast within 32 bits, and non-finite values share row 0.
std::int32_t row_key(float y)
{
    if (!std::isfinite(y)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::floor(std::clamp(y, -1e9f, 1e9f)));
}

// Covers space, tab and newline only, so a no-break space counts as text. An empty text would
// pass, but push_text_run stores none.
bool is_white_space(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// True for the second and later bytes of a UTF-8 character, where no caret may stand.
bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// A run's place of a selection end.
struct RunEnd {
    std::size_t run { 0 };
    // Counted in bytes from the start of the run, not of the node.
    std::uint64_t offset { 0 };
};

// The first run of the node that holds the end before its last boundary, else the last
// run that ends there: an end between two runs belongs to the run it starts.
std::optional<RunEnd> find_run_end(std::vector<LaidOutTextRun> const& runs, events::TextPosition const& end)
{
    // With runs "Hello " at 0 and "world" at 6 in one node, an end at 6 gives the second run at 0,
    // and an end at 11 gives the second run at 5 through this fallback.
    std::optional<RunEnd> at_end;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto const& run = runs[i];
        // The lower bound is tested first because the unsigned subtraction after it would wrap for
        // an end before the run.
        if (run.node != end.node || end.offset < run.offset || end.offset - run.offset > run.text.size()) {
            continue;
        }
        std::uint64_t const inside = end.offset - run.offset;
        if (inside < run.text.size()) {
            return RunEnd { i, inside };
        }
        at_end = RunEnd { i, inside };
    }
    return at_end;
}

}

// Gives each run its byte offset within its node by keeping a running total per node. Runs of one
// node stay numbered without gaps even when another node's runs come between them, but they must
// be pushed in document order.
void push_text_run(
    std::vector<LaidOutTextRun>& runs, std::unordered_map<std::uint64_t, std::uint64_t>& offsets, LaidOutTextRun run)
{
    if (run.text.empty()) {
        return;
    }
    std::uint64_t& next = offsets[run.node];
    run.offset = next;
    // The size has to be read before the run is moved into the list.
    next += run.text.size();
    runs.push_back(std::move(run));
}

// Identifies one state of the layout. Tables built under a key are reused until any of its four
// counters differs.
TextRunKey DocumentEngine::text_run_key() const
{
    return { m_document_serial, m_layout_state.layout_count, layout_generation, update_count };
}

// Walks the element tree in document order with an explicit stack and makes a run of each piece of
// visible text. Without a document or a root the result is empty.
std::vector<LaidOutTextRun> DocumentEngine::collect_text_runs()
{
    std::vector<LaidOutTextRun> runs;
    if (!m_document || !m_document->root) {
        return runs;
    }
    auto const& doc = *m_document;
    auto const& items = doc.render.items;
    // Used to round a text's y to device pixels, so it must be positive and finite. At a ratio of
    // 2, a y of 10.3 becomes 20.6, rounds to 21 and ends as 10.5.
    float ratio = static_cast<float>(device_pixel_ratio);
    if (!(ratio > 0) || !std::isfinite(ratio)) {
        ratio = 1;
    }
    ChildOrigins origins(doc);
    std::unordered_map<std::uint64_t, std::uint64_t> offsets;
    // What an element passes to its children: the owning node, the block, whether its text
    // can be selected (user-select, auto taking the parent's) and its font.
    struct Entry {
        ElementId id { 0 };
        // Stays 0 until an ancestor carries a node id.
        std::uint64_t owner { 0 };
        std::uint32_t block { 0 };
        bool selectable { false };
        std::uint64_t font { 0 };
        bool visible { true };
    };
    auto add = [&](Entry const& from, RenderItemHandle handle, std::string_view text) {
        // Text ends at its first NUL byte; without one, the search result leaves it whole.
        text = text.substr(0, text.find('\0'));
        RenderItem const& record = items.item(handle);
        auto const [x, y] = origins.position_of(handle);
        LaidOutTextRun run;
        run.text = std::string(text);
        run.node = from.owner;
        run.x = x;
        // As the painter places the text: on a whole device pixel.
        run.y = std::round(y * ratio) / ratio;
        run.width = record.content_width;
        run.height = record.content_height;
        run.font = from.font;
        run.block = from.block;
        run.selectable = from.selectable;
        // A run without a font cannot be measured. It still counts in its node's offsets, but it
        // is left out of the row table and the hit test.
        run.metricless = from.font == 0;
        push_text_run(runs, offsets, std::move(run));
    };
    std::vector<Entry> stack { { *doc.root, 0, *doc.root, false, 0, true } };
    while (!stack.empty()) {
        // Copied before the pop, since popping and the later pushes would leave a reference
        // dangling.
        Entry const entry = stack.back();
        stack.pop_back();
        auto const& record = doc.element(entry.id);
        if (record.kind == el::kind_text || record.kind == el::kind_space) {
            // NOTE: hidden text keeps its place but is never a caret target.
            if (!entry.visible) {
                // No run is added, so the hidden bytes do not count in the node's offsets.
                continue;
            }
            for (RenderItemHandle handle : record.render_items) {
                if (!items.is_live(handle)) {
                    continue;
                }
                RenderItem const& item = items.item(handle);
                if (item.skip) {
                    continue;
                }
                if (item.text_run && !item.text_run->pieces().empty()) {
                    // A split run shows its pieces, each with its own text.
                    for (RenderItemHandle piece : item.text_run->pieces()) {
                        if (!items.is_live(piece)) {
                            continue;
                        }
                        auto const& part = items.item(piece);
                        // A piece without text of its own starts from the element's whole text,
                        // which its visible byte count then cuts down.
                        std::string_view text = part.text_run && part.text_run->has_own_text()
                            ? std::string_view(part.text_run->text())
                            : std::string_view(record.text);
                        if (part.text_run
                            && part.text_run->visible_bytes() != brindle::render_item::TextRun::all_bytes) {
                            text = text.substr(0, part.text_run->visible_bytes());
                        }
                        add(entry, piece, text);
                    }
                    // The item itself must not be added after its pieces, or the same text would
                    // count twice in the node's offsets.
                    continue;
                }
                std::string_view text = item.text_run && item.text_run->has_own_text()
                    ? std::string_view(item.text_run->text())
                    // The text-transformed copy where one is drawn; collapsed white space keeps its own bytes.
                    : record.has_display_text == 1 ? brindle::element::text_to_measure(record)
                                                   : std::string_view(record.text);
                // The value all_bytes marks text that is not cut; any other count keeps only that
                // many leading bytes.
                if (item.text_run && item.text_run->visible_bytes() != brindle::render_item::TextRun::all_bytes) {
                    text = text.substr(0, item.text_run->visible_bytes());
                }
                add(entry, handle, text);
            }
            continue;
        }
        if (!el::is_html_kind(record.kind)) {
            continue;
        }
        // Generated content and the texts that controls and SVG draw themselves are no
        // node's text.
        switch (record.kind) {
        case el::kind_before:
        case el::kind_after:
        case el::kind_svg:
        case el::kind_input:
        case el::kind_select:
        case el::kind_textarea:
            continue;
        default:
            break;
        }
        auto const& style = *record.computed_style;
        // Drops the whole subtree, whereas invisible elements are still walked because a child can
        // be visible again.
        if (style.display == el::display_none) {
            continue;
        }
        // Starts from the parent's values, so the owner, block and selectability pass down unless
        // changed here. Font and visibility come from the element's own computed style instead.
        Entry inner = entry;
        inner.font = style.font;
        inner.visible = style.visibility == 0;
        // A value of 0 leaves the inherited answer, 1 turns selection on and any other value turns
        // it off.
        if (style.user_select == 1) {
            inner.selectable = true;
        } else if (style.user_select != 0) {
            inner.selectable = false;
        }
        // Inline elements stay in the block around them; any other display starts a new block
        // named by its element id.
        if (style.display != el::display_inline && style.display != el::display_inline_text) {
            inner.block = entry.id;
        }
        if (auto found = record.element_fields().attributes.find("data-kwid");
            found != record.element_fields().attributes.end()) {
            inner.owner = static_cast<std::uint64_t>(document::cxx_atoi(found->second));
        }
        // Children are pushed last to first so that they pop in document order, on which the
        // offsets and the run indices compared by paint_selection both depend.
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            inner.id = *child;
            stack.push_back(inner);
        }
    }
    return runs;
}

// Brings the table up to date with the current layout and does nothing if the key has not changed.
void rebuild_text_runs(TextRunTable& table, DocumentEngine& engine)
{
    TextRunKey const key = engine.text_run_key();
    if (table.key && *table.key == key) {
        return;
    }
    table.key = key;
    auto fresh = engine.collect_text_runs();
    // Runs that stayed keep their paint tags and measurements.
    if (fresh.size() == table.runs.size()) {
        // Runs are matched by index, so this is tried only when the count is the same. A run that
        // moved or changed its text starts with fresh tags and no cached widths.
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            auto& old = table.runs[i];
            auto& run = fresh[i];
            if (!same_place(old, run)) {
                continue;
            }
            run.transform = old.transform;
            run.layer = old.layer;
            run.painted = old.painted;
            run.advances = std::move(old.advances);
        }
    }
    table.runs = std::move(fresh);
    // The rows hold indices into the runs and must be refilled whenever the runs are replaced.
    // Since only selectable, measurable runs get in, empty rows mean there is nothing to
    // highlight.
    table.rows.clear();
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        if (table.runs[i].selectable && !table.runs[i].metricless) {
            table.rows[row_key(table.runs[i].y)].push_back(i);
        }
    }
}

// The width of a run's first n bytes. The ends need no measuring: 0 gives 0, and the full length
// or more gives the laid-out width.
float text_run_advance(std::vector<LaidOutTextRun>& runs, std::size_t row, DocumentEngine& engine, std::uint64_t n)
{
    auto& run = runs[row];
    if (n == 0 || run.metricless) {
        return 0;
    }
    std::uint64_t const length = run.text.size();
    if (n >= length) {
        return run.width;
    }
    if (length > text_run_measured_bytes) {
        // Very long runs are not measured; the width is shared out evenly over the bytes, so a
        // quarter of the bytes gives a quarter of the width.
        return static_cast<float>(static_cast<double>(n) * run.width / static_cast<double>(length));
    }
    if (auto found = run.advances.find(n); found != run.advances.end()) {
        return found->second;
    }
    std::string_view prefix = std::string_view(run.text).substr(0, n);
    prefix = prefix.substr(0, prefix.find('\0'));
    float width = engine.container().measure_text_width(run.font, prefix);
    // A width that is not finite is stored as 0, which keeps NaN out of the comparisons of the
    // boundary search.
    if (!std::isfinite(width)) {
        width = 0;
    }
    // Cached by byte count, so repeated hit tests and paints of an unchanged run do not measure
    // again.
    run.advances.emplace(n, width);
    return width;
}

// Finds the text position nearest to a point in two stages: first the closest run, then the
// closest character boundary in it. It returns none when no run can be compared with the point.
std::optional<events::TextPosition> selection_position_at(
    std::vector<LaidOutTextRun>& runs, DocumentEngine& engine, double x, double y)
{
    double const now = engine.clock_s();
    // Each layer's transform is computed once per call, and all for the same moment, so runs on
    // one animated layer agree.
    std::unordered_map<std::uint64_t, std::optional<LayerKeyframe>> layers;
    std::optional<std::size_t> best;
    double best_vertical = 0;
    double best_horizontal = 0;
    double best_x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto const& run = runs[i];
        if (run.metricless) {
            continue;
        }
        // Into the run's own coordinates.
        double px = x;
        double py = y;
        // A run that is not tagged as painted is compared at its laid-out place, with the point
        // unchanged.
        if (run.painted) {
            document::Affine m = run.transform;
            if (run.layer != 0) {
                auto found = layers.find(run.layer);
                if (found == layers.end()) {
                    found = layers
                                .emplace(run.layer,
                                    layer_transform_at(engine.layer_map, static_cast<std::int64_t>(run.layer), now))
                                .first;
                }
                // A layer that yields no transform cannot be placed, so its runs are passed over.
                if (!found->second) {
                    continue;
                }
                auto const& k = *found->second;
                // Puts the layer's current transform around the one recorded at painting.
                m = document::compose({ k.a, k.b, k.c, k.d, k.e, k.f }, m);
            }
            if (m != document::identity_affine) {
                double const det = double(m[0]) * m[3] - double(m[1]) * m[2];
                // A transform that flattens the run has no inverse, so no point can be mapped back
                // into it.
                if (det == 0 || !std::isfinite(det)) {
                    continue;
                }
                double const dx = x - m[4];
                double const dy = y - m[5];
                // Applies the inverse transform. With a scale of 2 and a shift of 10 to the right,
                // a point at x 50 gives dx 40 and px 2 * 40 / 4 = 20.
                px = (m[3] * dx - m[2] * dy) / det;
                py = (m[0] * dy - m[1] * dx) / det;
            }
        }
        double const top = run.y;
        double const bottom = double(run.y) + run.height;
        double const left = run.x;
        double const right = double(run.x) + run.width;
        // Distances are 0 inside the run's box and grow outside it, measured in the run's own
        // coordinates.
        double const vertical = py < top ? top - py : py > bottom ? py - bottom : 0;
        double const horizontal = px < left ? left - px : px > right ? px - right : 0;
        // Vertical distance decides first, so a point beyond the end of a line stays on that line
        // even if text above is nearer sideways. On a full tie the earlier run is kept.
        if (!best || vertical < best_vertical || (vertical == best_vertical && horizontal < best_horizontal)) {
            best = i;
            best_vertical = vertical;
            best_horizontal = horizontal;
            best_x = px;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    auto const& run = runs[*best];
    // Can be negative or exceed the width when the point lies beside the run; a negative value
    // ends at boundary 0.
    double const local = best_x - run.x;
    std::uint64_t const length = run.text.size();
    std::uint64_t chosen = 0;
    if (length <= text_run_measured_bytes) {
        // Collects the byte offsets where a caret may stand, both ends included. For a one-byte
        // letter followed by a two-byte one they are 0, 1 and 3.
        std::vector<std::uint64_t> candidates { 0 };
        for (std::uint64_t k = 1; k < length; ++k) {
            if (!is_continuation(static_cast<unsigned char>(run.text[k]))) {
                candidates.push_back(k);
            }
        }
        candidates.push_back(length);
        // The first boundary at or past the point; widths grow with the bytes.
        std::size_t low = 0;
        std::size_t high = candidates.size() - 1;
        // The last candidate is the answer by default, so a point past the whole width stays
        // within the list.
        while (low < high) {
            std::size_t const mid = low + (high - low) / 2;
            if (text_run_advance(runs, *best, engine, candidates[mid]) >= local) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        chosen = candidates[low];
        if (low > 0) {
            double const before = text_run_advance(runs, *best, engine, candidates[low - 1]);
            double const after = text_run_advance(runs, *best, engine, chosen);
            // Picks the nearer of the two boundaries around the point, the earlier one on a tie.
            // Between 10 and 18, a point at 13 goes to 10 and one at 15 goes to 18.
            if (std::fabs(local - before) <= std::fabs(after - local)) {
                chosen = candidates[low - 1];
            }
        }
    } else {
        // For a run too long to measure, the point's share of the width becomes the same share of
        // the bytes, held between 0 and 1.
        double fraction = run.width > 0 ? local / run.width : 0;
        fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
        chosen = static_cast<std::uint64_t>(std::round(fraction * static_cast<double>(length)));
        // The estimate may fall inside a character, so it steps back to that character's first
        // byte. The end of the text is already a boundary and is left alone.
        while (chosen > 0 && chosen < length && is_continuation(static_cast<unsigned char>(run.text[chosen]))) {
            --chosen;
        }
    }
    return events::TextPosition { run.node, run.offset + chosen };
}

std::uint32_t selection_highlight_color(std::vector<std::pair<std::string, std::string>> const* theme_vars)
{
    css::CssRgba color { 0x33, 0x90, 0xEC, 0xFF };
    if (theme_vars) {
        // The loop runs to the end, so the last entry that parses wins, and one that does not
        // parse leaves the colour as it was.
        for (auto const& [name, value] : *theme_vars) {
            if (name != "--kv-theme-link-color") {
                continue;
            }
            if (auto parsed = css::css_parse_color(value)) {
                color = *parsed;
            }
        }
    }
    // Keeps 30 percent of the alpha so the text shows through: 255 becomes 76.5 and rounds to 77.
    color.alpha = static_cast<std::uint8_t>(std::round(color.alpha * 0.3));
    return color.packed();
}

// Matches the text items of one paint list to runs, for two purposes. It records on each run the
// transform and layer it was painted with, which selection_position_at needs, and it adds
// highlight rectangles for the selected part. The tagging happens even when nothing is selected.
void paint_selection(
    TextRunTable& table, DocumentEngine& engine, std::vector<PaintItem>& list, SelectionPaint const& selection)
{
    TextRunKey const key = engine.text_run_key();
    // Whether there is selectable text is remembered under a key of its own, so a document without
    // any never pays for collecting runs.
    if (!table.selectable_key || *table.selectable_key != key) {
        table.selectable_key = key;
        table.has_selectable_text = engine.has_selectable_text();
    }
    if (!table.has_selectable_text) {
        return;
    }
    rebuild_text_runs(table, engine);
    auto& runs = table.runs;
    auto const& rows = table.rows;
    RunEnd start;
    RunEnd end;
    bool highlighting = false;
    std::uint32_t color = 0;
    if (!rows.empty() && selection.anchor != selection.focus && selection.highlight) {
        auto const first = find_run_end(runs, selection.anchor);
        auto const second = find_run_end(runs, selection.focus);
        // Both ends must lie in known runs; otherwise the runs are tagged but nothing is
        // highlighted.
        if (first && second) {
            highlighting = true;
            start = *first;
            end = *second;
            // A selection dragged backwards has its focus before its anchor, and the loop below
            // needs the ends in document order.
            if (end.run < start.run || (end.run == start.run && end.offset < start.offset)) {
                std::swap(start, end);
            }
            color = selection_highlight_color(selection.theme_vars);
        }
    }
    constexpr float tolerance = 0.05f;
    std::vector<document::Affine> transforms { document::identity_affine };
    // A run is taken by the first item found at its place, so a second item drawn there adds no
    // second highlight.
    std::vector<bool> matched(runs.size(), false);
    // Rectangles are set aside with the index of their text item, because inserting them now would
    // shift the list being walked.
    std::vector<std::pair<std::size_t, PaintItem>> inserts;
    for (std::size_t index = 0; index < list.size(); ++index) {
        auto const& item = list[index];
        if (item.kind == document::PaintOpKind::PushLayer) {
            transforms.push_back(document::compose(transforms.back(), item.transform));
            continue;
        }
        if (item.kind == document::PaintOpKind::PopLayer) {
            // The identity at the bottom stays, so back() remains valid even after a pop without a
            // push.
            if (transforms.size() > 1) {
                transforms.pop_back();
            }
            continue;
        }
        if (item.kind != document::PaintOpKind::Text || rows.empty()) {
            continue;
        }
        float const tx = item.rect.x;
        float const ty = item.rect.y;
        std::optional<std::size_t> found;
        // Looks in each row the tolerance can reach. A text at y 12.98 searches rows 12 and 13,
        // since its run may have been filed on either side of the pixel edge.
        for (std::int32_t k = row_key(ty - tolerance); !found && k <= row_key(ty + tolerance); ++k) {
            auto const row = rows.find(k);
            if (row == rows.end()) {
                continue;
            }
            for (std::size_t const i : row->second) {
                if (std::fabs(runs[i].x - tx) < tolerance && std::fabs(runs[i].y - ty) < tolerance) {
                    found = i;
                    break;
                }
            }
        }
        if (!found || matched[*found]) {
            continue;
        }
        std::size_t const i = *found;
        // DEVIATION: white space between words draws no text item, so no item would match
        // its run and a selection would show gaps; a space run just before a matched run on
        // its row is taken as painted with it.
        std::size_t first = i;
        // Looks back exactly one run, and only when that run has not been matched already.
        if (i > 0 && !matched[i - 1] && runs[i - 1].selectable && !runs[i - 1].metricless
            && is_white_space(runs[i - 1].text) && row_key(runs[i - 1].y) == row_key(runs[i].y)) {
            first = i - 1;
        }
        for (std::size_t j = first; j <= i; ++j) {
            matched[j] = true;
            runs[j].transform = transforms.back();
            runs[j].layer = selection.layer;
            runs[j].painted = true;
            if (!highlighting || j < start.run || j > end.run) {
                continue;
            }
            // Runs strictly between the ends are covered whole. From offset 3 in run 2 to offset 4
            // in run 4, run 2 is covered from 3 on, run 3 fully and run 4 up to 4.
            std::uint64_t const from = j == start.run ? start.offset : 0;
            std::uint64_t const to = j == end.run ? end.offset : runs[j].text.size();
            // Leaves out an end that covers no bytes, such as a selection stopping at offset 0 of
            // its last run.
            if (!(from < to)) {
                continue;
            }
            float const x0 = text_run_advance(runs, j, engine, from);
            float const x1 = text_run_advance(runs, j, engine, to);
            if (!(x0 < x1)) {
                continue;
            }
            PaintItem rect;
            rect.kind = document::PaintOpKind::FillRect;
            // Stays in the run's own coordinates, as the rectangle will stand next to its text
            // inside the same pushed layers.
            rect.rect = { runs[j].x + x0, runs[j].y, x1 - x0, runs[j].height };
            rect.color = color;
            rect.opacity = 1;
            inserts.emplace_back(index, std::move(rect));
        }
    }
    if (inserts.empty()) {
        return;
    }
    std::vector<PaintItem> out;
    out.reserve(list.size() + inserts.size());
    std::size_t next = 0;
    // The inserts were gathered in list order, so one pass merges them. Each follows its text
    // item, and a word with its leading space can bring two.
    for (std::size_t index = 0; index < list.size(); ++index) {
        out.push_back(std::move(list[index]));
        while (next < inserts.size() && inserts[next].first == index) {
            out.push_back(std::move(inserts[next].second));
            ++next;
        }
    }
    list = std::move(out);
}

}
