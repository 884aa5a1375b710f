#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

namespace {

// Two open buffers of 16 and 40 bytes (144 and 168 live bytes with their bookkeeping), and the
// records of a row made over them: `a` and `b` a slice of the whole of buffer A or B, `A` a
// slice of A with a UTF-16 view, `o` an owned copy, `u` an owned copy with a UTF-16 view, `c`
// a concatenation product, `s` a static text. Each slice takes a reference of its own.
struct TwoBuffers {
    Heap heap { Heap::InitialContents::Empty };
    SharedTextBuffer* a { nullptr };
    SharedTextBuffer* b { nullptr };

    TwoBuffers()
    {
        a = SharedTextBuffer::create(heap.shared_text_counters, "sixteen by", "tes!!!");
        b = SharedTextBuffer::create(heap.shared_text_counters, "forty bytes of text, ", "in two parts, here.");
    }

    uint64_t live_bytes() const { return heap.shared_text_counters->live_bytes.load(); }

    void push(char kind, size_t position)
    {
        std::string const text = "record text " + std::to_string(position);
        auto slice_of = [](SharedTextBuffer* buffer, uint64_t length) {
            buffer->retain();
            return TextSlice { buffer, 0, length, length, 0 };
        };
        auto with_view = [](StringRecord record) {
            auto cell = std::make_unique<Utf16IndexCell>();
            cell->utf16_length = record.byte_length();
            record.set_utf16_cell(std::move(cell));
            return record;
        };
        switch (kind) {
        case 'a':
            heap.strings.push(StringRecord::slice(slice_of(a, 16), hash_unset));
            break;
        case 'A':
            heap.strings.push(with_view(StringRecord::slice(slice_of(a, 16), hash_unset)));
            break;
        case 'b':
            heap.strings.push(StringRecord::slice(slice_of(b, 40), hash_unset));
            break;
        case 'o':
            heap.strings.push(StringRecord::copy_of(text, hash_unset));
            break;
        case 'u':
            heap.strings.push(with_view(StringRecord::copy_of(text, hash_unset)));
            break;
        case 'c': {
            char* data = new char[text.size() + 8];
            std::memcpy(data, text.data(), text.size());
            heap.strings.push(StringRecord::owned(
                data, text.size(), text.size() + 8, StringRecord::Storage::ConcatOwned, hash_unset));
            break;
        }
        case 's':
            heap.strings.push(StringRecord::static_text("a static text", hash_unset));
            break;
        default:
            FAIL() << kind;
        }
    }
};

}

TEST(StringRecordTruncation, drops_the_records_past_the_count_and_releases_each_reference_once)
{
    // After the truncation the test drops its own first reference of each buffer: a buffer
    // stays live exactly while a kept record names it (`live`: the live bytes then).
    struct Case {
        std::string_view records;
        size_t count;
        uint64_t live;
    };
    Case const cases[] = {
        { "aaaa", 0, 0 },
        { "aaaa", 2, 144 },
        { "aaaa", 4, 144 },
        { "aaaa", 9, 144 },
        { "abab", 1, 144 },
        { "abab", 0, 0 },
        { "bbbaaa", 3, 168 },
        { "aaabbb", 3, 144 },
        { "babbab", 2, 312 },
        { "ooscu", 1, 0 },
        { "ooscuab", 5, 0 },
        { "aoAbuca", 1, 144 },
        { "AAbAsa", 2, 144 },
        { "bAuuoAc", 1, 168 },
        { "", 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.records) + " cut at " + std::to_string(c.count));
        TwoBuffers heap;
        for (size_t i = 0; i < c.records.size(); ++i) {
            heap.push(c.records[i], i);
        }
        ASSERT_EQ(heap.live_bytes(), 312u);
        heap.heap.strings.truncate(c.count);
        size_t const kept = std::min(c.count, c.records.size());
        EXPECT_EQ(heap.heap.strings.size(), kept);
        // Every kept record still reads its own text.
        for (size_t i = 0; i < kept; ++i) {
            StringRecord const& record = heap.heap.strings[HeapStringIndex::from_position(uint32_t(i))];
            switch (c.records[i]) {
            case 'a':
            case 'A':
                EXPECT_EQ(record.text(), "sixteen bytes!!!");
                break;
            case 'b':
                EXPECT_EQ(record.text(), "forty bytes of text, in two parts, here.");
                break;
            case 's':
                EXPECT_EQ(record.text(), "a static text");
                break;
            default:
                EXPECT_EQ(record.text(), "record text " + std::to_string(i));
            }
        }
        EXPECT_EQ(heap.live_bytes(), 312u);
        heap.a->release();
        heap.b->release();
        EXPECT_EQ(heap.live_bytes(), c.live);
        // The rest goes with the heap, each kept record once.
        heap.heap.strings.truncate(0);
        EXPECT_EQ(heap.live_bytes(), 0u);
    }
}

TEST(StringRecordTruncation, a_release_that_stops_the_engine_leaves_only_the_records_not_yet_released)
{
    // Two records of buffer A, past the count, hold one reference between them: the release of
    // their run stops the engine. The released records have left the vector, so the heap's end
    // frees each kept record once, and A's last reference stays for its owner to drop. `live`:
    // the live bytes once the test has dropped that one and its own of B.
    struct Case {
        std::string_view records;
        size_t count;
        uint64_t live;
    };
    Case const cases[] = { { "aab", 0, 0 }, { "oaab", 1, 0 }, { "saa", 1, 0 }, { "baa", 1, 168 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.records);
        TwoBuffers heap;
        for (size_t i = 0; i < c.records.size(); ++i) {
            heap.push(c.records[i], i);
        }
        heap.a->release(2);
        EXPECT_EQ(stop_text([&] { heap.heap.strings.truncate(c.count); }), texts::subtract_overflow);
        EXPECT_EQ(heap.heap.strings.size(), c.count);
        EXPECT_EQ(heap.live_bytes(), 312u);
        heap.a->release();
        heap.b->release();
        EXPECT_EQ(heap.live_bytes(), c.live);
    }
}

}
