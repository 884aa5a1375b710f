#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/check.h"
#include "brindle/element/element_record.h"

namespace brindle::document {

// The word and space records that the page build made fresh (`append_text_children`), one
// bit an id, for the passes of `Document::from_html` that visit every child or every record
// and only skip those (rule offering, presentational hints, pending declarations): with the
// marks they pass a run of a text's records without reading one of them.
// While held, every marked record is a word or space without element fields. That holds
// because the marks are set only as such records are made, no id is given out again while
// they are held (a build takes no released id, and records are released only by the render
// tree; `create_element` lets every mark go where it takes one), nothing before styles are
// computed makes fields for a text record, and `from_html` lets them go before the render
// tree is built.
// The style pass of a new document also takes a marked record as made (`append_text_children`:
// its parent the one that lists it, the initial text style, no text fields, no cold fields):
// until then nothing else writes to a word or space record, and the pass lets the mark of
// every record it styles go.
// Belongs to its document's thread.
class FreshTextMarks {
public:
    // Starts marking, with room for ids below `bound`.
    void start(std::size_t bound)
    {
        m_bits.clear();
        m_bits.reserve(bound / 64 + 1);
        m_marking = 1;
    }
    // No more records are marked; those marked stay so.
    void stop_marking() { m_marking = 0; }
    // Lets every mark go, with its memory: the passes that read them are over.
    void clear()
    {
        m_bits = {};
        m_marking = 0;
    }
    bool marking() const { return m_marking != 0; }
    bool empty() const { return m_bits.empty(); }

    // Marks `first` and the `count - 1` ids after it.
    // OPTIMIZATION: a lone id (a text of one word, the most common run) without the masks
    // of a run's first and last words.
    void mark_run(element::ElementId first, std::size_t count)
    {
        if (count == 1) {
            std::size_t const word = first / 64;
            if (m_bits.size() <= word) {
                m_bits.resize(word + 1, 0);
            }
            m_bits[word] |= std::uint64_t(1) << (first % 64);
            return;
        }
        if (count == 0) {
            return;
        }
        std::size_t const end = std::size_t(first) + count;
        if (m_bits.size() < (end + 63) / 64) {
            m_bits.resize((end + 63) / 64, 0);
        }
        std::size_t word = first / 64;
        std::size_t const last_word = (end - 1) / 64;
        std::uint64_t const head = ~std::uint64_t(0) << (first % 64);
        std::uint64_t const tail = ~std::uint64_t(0) >> (63 - (end - 1) % 64);
        if (word == last_word) {
            m_bits[word] |= head & tail;
            return;
        }
        m_bits[word] |= head;
        while (++word < last_word) {
            m_bits[word] = ~std::uint64_t(0);
        }
        m_bits[last_word] |= tail;
    }

    // Lets the marks of `first` and the `count - 1` ids after it go.
    // OPTIMIZATION: a run within one word of bits (a lone record, the most common run) in
    // line; a longer one out of line.
    void unmark_run(element::ElementId first, std::size_t count)
    {
        std::size_t const word = first / 64;
        std::size_t const shift = first % 64;
        if (count != 0 && count <= 64 - shift && word < m_bits.size()) {
            m_bits[word] &= ~((~std::uint64_t(0) >> (64 - count)) << shift);
            return;
        }
        unmark_long_run(first, count);
    }
    // Lets the mark of `id` go.
    void unmark(element::ElementId id)
    {
        std::size_t const word = id / 64;
        if (word < m_bits.size()) {
            m_bits[word] &= ~(std::uint64_t(1) << (id % 64));
        }
    }

    bool marked(element::ElementId id) const
    {
        std::size_t const word = id / 64;
        return word < m_bits.size() && ((m_bits[word] >> (id % 64)) & 1) != 0;
    }

    // The first id from `id` on that is not marked (`id` itself when it is not).
    std::size_t next_unmarked(std::size_t id) const
    {
        std::size_t word = id / 64;
        if (word >= m_bits.size()) {
            return id;
        }
        std::uint64_t open = ~m_bits[word] & (~std::uint64_t(0) << (id % 64));
        while (open == 0) {
            if (++word == m_bits.size()) {
                return word * 64;
            }
            open = ~m_bits[word];
        }
        return word * 64 + std::size_t(std::countr_zero(open));
    }

    // An index past `i`, the child at `i` being marked, at most the first index whose child
    // is not marked (or `children.size()`): every child before it is marked. The caller
    // tests the child it reaches again.
    // OPTIMIZATION: a text's records are listed as consecutive ids, so a stretch of them is
    // passed by comparing ids with their successors, four a step, without testing each
    // one's mark. A lone record (a space between two elements, the most common run) is
    // passed here, in line; a longer run out of line, so that the callers' loops keep their
    // registers for the children they visit.
    std::size_t skip_marked_children(std::span<element::ElementId const> children, std::size_t i) const
    {
        std::size_t const next = i + 1;
        if (next == children.size() || children[next] != children[i] + 1 || !marked(children[next])) {
            return next;
        }
        return skip_marked_run(children, next);
    }

    // `skip_marked_children` for a list of children of the document that made these marks,
    // the child at `i` being marked: the index of the first child from `i` on that is not
    // marked, or `children.size()`.
    // OPTIMIZATION: the build makes a document's records in tree order, a parent before its
    // children, each child's subtree before its next sibling (`Document::build_elements`),
    // and a text's records one after another, listed at once; a marked record has no
    // children. So in a list as built, where the record made right after a marked child is
    // marked too, it is the next child (or the list ends): the marks alone give where the
    // run of marked children ends, and its last child is the record they say. Where it is
    // not (a list that took a child at its end since, as the style pass gives an element its
    // generated content after its children), the ids are read. Every child of a run taken by
    // the marks is checked only in a debug build, as that is the reading this leaves out.
    std::size_t past_marked_children(std::span<element::ElementId const> children, std::size_t i) const
    {
        BASE_CHECK(i < children.size());
        std::size_t const first = children[i];
        std::size_t const run = next_unmarked(first) - first;
        // The child at `i` is marked.
        BASE_CHECK(run != 0);
        std::size_t const end = run < children.size() - i ? i + run : children.size();
        if (children[end - 1] != first + (end - 1 - i)) [[unlikely]] {
            return skip_marked_run(children, i);
        }
#ifndef NDEBUG
        for (std::size_t k = i; k < end; ++k) {
            BASE_CHECK(children[k] == first + (k - i));
        }
#endif
        return end;
    }

    // `skip_marked_children` for a list as `past_marked_children` takes (the caller tests
    // the child it reaches again): a lone record in line as there, a longer run by the marks.
    std::size_t skip_marked_children_as_built(std::span<element::ElementId const> children, std::size_t i) const
    {
        std::size_t const next = i + 1;
        if (next == children.size() || children[next] != children[i] + 1 || !marked(children[next])) {
            return next;
        }
        return past_marked_children(children, next);
    }

private:
    // `unmark_run` of a run past one word of bits.
    void unmark_long_run(element::ElementId first, std::size_t count);
    // `skip_marked_children` past the first record of a run: the child at `i` is marked.
    std::size_t skip_marked_run(std::span<element::ElementId const> children, std::size_t i) const;

    std::vector<std::uint64_t> m_bits;
    std::uint8_t m_marking { 0 };
};

}
