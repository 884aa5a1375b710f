/*
 * Implements string records whose bytes are plain (owned or static) or a window of a
 * reference-counted buffer shared between strings. An open buffer grows at either end for a slice
 * that covers all of it; `text` freezes the buffer, after which growth is refused and its bytes
 * stay put. Slice offsets are absolute, so readers subtract the buffer's base to find a place in
 * the live bytes. Comparisons read open buffers under their locks instead of freezing them. The
 * last reference released frees the buffer and takes its bytes off the shared counters.
 */
#include "ozmin-safe/ozmin_vm/heap/string_record.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// Added when a buffer is created and subtracted when it is freed, so both must use this value: a
// 300-byte buffer counts as 428.
constexpr uint64_t buffer_bookkeeping = 128;
constexpr uint64_t max_string_bytes = 0x5FFFFFFFFFFFFD;

}

void SharedTextCounters::add(uint64_t bytes)
{
    live_bytes.fetch_add(bytes);
    uint64_t old = since_collection.load();
    uint64_t next;
    do {
        // A sum below `old` has wrapped, so the count sticks at the maximum. A failed exchange
        // reloads `old`, and the sum is worked out again from the fresh value, so no other
        // thread's addition is lost.
        next = old + bytes < old ? ~uint64_t(0) : old + bytes;
    } while (!since_collection.compare_exchange_weak(old, next));
}

// `since_collection` stays as it is: it counts bytes taken, and freeing does not undo that.
void SharedTextCounters::remove(uint64_t bytes) { live_bytes.fetch_sub(bytes); }

SharedTextBuffer* SharedTextBuffer::create(
    std::shared_ptr<SharedTextCounters> counters, std::string_view left, std::string_view right)
{
    auto* buffer = new SharedTextBuffer();
    buffer->m_counters = std::move(counters);
    buffer->m_capacity = left.size() + right.size();
    buffer->m_storage.reset(new char[buffer->m_capacity]);
    std::memcpy(buffer->m_storage.get(), left.data(), left.size());
    std::memcpy(buffer->m_storage.get() + left.size(), right.data(), right.size());
    // The buffer starts full, so the first extension by a non-empty text has to allocate.
    buffer->m_length = buffer->m_capacity;
    buffer->m_counters->add(buffer->m_capacity + buffer_bookkeeping);
    return buffer;
}

void SharedTextBuffer::retain()
{
    std::lock_guard<TextBufferLock> guard(m_lock);
    engine_check(m_references != UINT64_MAX, texts::arithmetic_overflow);
    m_references += 1;
}

void SharedTextBuffer::release(uint64_t count)
{
    bool last = false;
    {
        std::lock_guard<TextBufferLock> guard(m_lock);
        engine_check(count <= m_references, texts::subtract_overflow);
        m_references -= count;
        last = m_references == 0;
    }
    // The buffer is deleted only after the guard's scope has ended: the lock is a member, and
    // unlocking it after the delete would write to freed memory.
    if (last) {
        m_counters->remove(m_capacity + buffer_bookkeeping);
        delete this;
    }
}

std::string_view SharedTextBuffer::frozen_contents(int64_t& base)
{
    // The flag is set under the lock, so an extension under way finishes first and later ones see
    // it and refuse. From then on base, head and length no longer change, and they can be read
    // without the lock.
    if (!m_frozen.load()) {
        std::lock_guard<TextBufferLock> guard(m_lock);
        m_frozen.store(true);
    }
    base = m_base;
    return contents_unlocked();
}

uint64_t SharedTextBuffer::grown_capacity(uint64_t extra) const
{
    uint64_t used = m_length;
    uint64_t step = used <= 259 ? 64 : used / 4;
    uint64_t cap = m_counters->capacity_cap;
    if (cap == 0 || cap > 0x5FFFFFFFFFFFFC) {
        cap = max_string_bytes;
    }
    // With no cap, 100 used bytes and 10 extra give 164, 1000 and 10 give 1250, and 1000 and 500
    // give 1500. The cap limits only the spare room: the bytes actually needed win over it.
    return std::max(used + extra, std::min(cap, used + step));
}

// Answers the whole new capacity, not the increase. Zero means either that the text fits or that
// the slice does not cover the buffer; `covers_whole` tells the two apart.
uint64_t SharedTextBuffer::growth_estimate(int64_t offset, uint64_t length, uint64_t extra, bool& covers_whole)
{
    std::lock_guard<TextBufferLock> guard(m_lock);
    covers_whole = !m_frozen.load() && offset == m_base && length == m_length;
    if (!covers_whole) {
        return 0;
    }
    return m_length + extra <= m_capacity ? 0 : grown_capacity(extra);
}

// Adds no reference, unlike `try_append_in_room`. Older slices stay valid because their absolute
// offsets keep naming the same bytes.
bool SharedTextBuffer::try_extend_whole(int64_t offset, uint64_t length, std::string_view text, bool appending)
{
    std::lock_guard<TextBufferLock> guard(m_lock);
    if (m_frozen.load() || offset != m_base || length != m_length) {
        return false;
    }
    uint64_t n = text.size();
    if (m_length + n > m_capacity) {
        uint64_t capacity = grown_capacity(n);
        std::unique_ptr<char[]> storage(new char[capacity]);
        // The spare room goes to the side that grows. Prepending 10 bytes to 100 in a full buffer
        // with no cap gives capacity 164 and head 64, which drops to 54 once the text is in.
        uint64_t head = appending ? 0 : capacity - m_length;
        std::memcpy(storage.get() + head, m_storage.get() + m_head, m_length);
        // Only the increase is reported, as the old capacity was counted already.
        m_counters->add(capacity - m_capacity);
        m_storage = std::move(storage);
        m_capacity = capacity;
        m_head = head;
    } else if (appending && m_head + m_length + n > m_capacity) {
        // There is room in total but not behind the text: at capacity 164, head 54 and length 110,
        // even one more byte needs the slide to the front. The ranges may overlap, hence
        // `memmove`.
        std::memmove(m_storage.get(), m_storage.get() + m_head, m_length);
        m_head = 0;
    } else if (!appending && m_head < n) {
        // Slides the text to the far end; the first branch has ruled out a lack of total room, so
        // the new head is at least `n`.
        uint64_t head = m_capacity - m_length;
        std::memmove(m_storage.get() + head, m_storage.get() + m_head, m_length);
        m_head = head;
    }
    if (appending) {
        std::memcpy(m_storage.get() + m_head + m_length, text.data(), n);
    } else {
        m_head -= n;
        std::memcpy(m_storage.get() + m_head, text.data(), n);
        // After prepending 10 bytes at base 0 the base is -10, so an older slice at offset 0 finds
        // its text at 0 - (-10) = 10.
        m_base -= int64_t(n);
    }
    m_length += n;
    return true;
}

void SharedTextBuffer::move_to_front()
{
    std::memmove(m_storage.get(), m_storage.get() + m_head, m_length);
    // The base stays as it is: it names the first live byte, wherever that lies in the storage.
    m_head = 0;
}

StringRecord StringRecord::owned(char* data, uint64_t length, uint64_t capacity, Storage storage, uint64_t hash)
{
    StringRecord record;
    record.m_storage = storage;
    record.m_text = { data, length, capacity };
    record.m_hash = hash;
    return record;
}

StringRecord StringRecord::copy_of(std::string_view text, uint64_t hash)
{
    // Empty text allocates nothing, and its capacity of 0 tells `release` that there is nothing to
    // free.
    char* data = text.empty() ? nullptr : new char[text.size()];
    if (data != nullptr) {
        std::memcpy(data, text.data(), text.size());
    }
    return owned(data, text.size(), text.size(), Storage::Owned, hash);
}

// Keeps the pointer without copying, so the bytes must outlive the record.
StringRecord StringRecord::static_text(std::string_view text, uint64_t hash)
{
    StringRecord record;
    record.m_storage = Storage::Static;
    record.m_text = { text.data(), text.size(), 0 };
    record.m_hash = hash;
    return record;
}

StringRecord& StringRecord::operator=(StringRecord&& other) noexcept
{
    // Without this check a self-assignment would release the text before taking it.
    if (this != &other) {
        release();
        take_storage(other);
    }
    return *this;
}

void StringRecord::release()
{
    switch (m_storage) {
    case Storage::Owned:
    case Storage::ConcatOwned:
        if (m_text.capacity != 0) {
            delete[] m_text.data;
        }
        break;
    case Storage::Static:
        break;
    case Storage::Slice:
        m_slice.buffer->release();
        break;
    }
    // Leaves an empty static record, so a second release, such as the destructor's, frees nothing
    // twice.
    m_storage = Storage::Static;
    m_text = { nullptr, 0, 0 };
    m_utf16.reset();
}

void truncate_string_records(StringRecordVector& records, size_t count)
{
    if (count >= records.size()) {
        return;
    }
    // The records from `next` on are released. They leave the vector at the end, or when a
    // release stops the engine, so that the vector's end never frees one twice.
    struct DropReleased {
        StringRecordVector& records;
        StringRecord* next;
        ~DropReleased() { records.erase(records.begin() + (next - records.data()), records.end()); }
    } released { records, records.data() + records.size() };
    SharedTextBuffer* run = nullptr;
    uint64_t run_length = 0;
    StringRecord* const first = records.data() + count;
    while (released.next != first) {
        SharedTextBuffer* buffer = (released.next - 1)->release_without_writing();
        // Moves only once the record is freed, and before any `run->release` that could stop the
        // engine, so the freed record is already in the range to be erased.
        released.next -= 1;
        if (buffer == nullptr) {
            // A record without a buffer does not end the run: slices of one buffer on both sides
            // of it are still released together.
            continue;
        }
        // From the back, buffers A, A, B, A give releases of 2, 1 and 1. The run's references are
        // still held here, so its buffer is alive and its address cannot belong to a new one.
        if (buffer != run) {
            if (run != nullptr) {
                run->release(run_length);
            }
            run = buffer;
            run_length = 0;
        }
        run_length += 1;
    }
    // The last run has no different buffer after it to trigger its release.
    if (run != nullptr) {
        run->release(run_length);
    }
}

// The view of a slice stays valid while the buffer has a reference, since a frozen buffer no
// longer moves its bytes.
std::string_view StringRecord::text() const
{
    if (m_storage != Storage::Slice) {
        return { m_text.data, m_text.length };
    }
    int64_t base = 0;
    auto contents = m_slice.buffer->frozen_contents(base);
    int64_t start = m_slice.offset - base;
    // The sign is tested first, because a negative start cast to unsigned would become a huge
    // number.
    if (start < 0 || uint64_t(start) + m_slice.byte_length > contents.size()) {
        engine_stop(texts::slice_out_of_buffer);
    }
    return contents.substr(uint64_t(start), m_slice.byte_length);
}

namespace {

// Runs `compare(bytes)` over a slice's text without freezing its buffer.
template<typename Compare> bool with_slice_text(TextSlice const& slice, Compare&& compare)
{
    // `compare` may run with the buffer's lock held, and that lock is not recursive: reading the
    // same open buffer inside it would spin forever.
    return slice.buffer->with_contents([&](std::string_view contents, int64_t base) {
        int64_t start = slice.offset - base;
        if (start < 0 || uint64_t(start) + slice.byte_length > contents.size()) {
            engine_stop(texts::slice_out_of_buffer);
        }
        return compare(contents.substr(uint64_t(start), slice.byte_length));
    });
}

}

bool StringRecord::text_equals(std::string_view bytes) const
{
    if (byte_length() != bytes.size()) {
        return false;
    }
    if (m_storage != Storage::Slice) {
        return text() == bytes;
    }
    return with_slice_text(m_slice, [&](std::string_view mine) { return mine == bytes; });
}

bool StringRecord::text_equals_pair(std::string_view a, std::string_view b) const
{
    // Equal total length also keeps `substr(a.size())` below in range; past the end it would
    // throw.
    if (byte_length() != a.size() + b.size()) {
        return false;
    }
    auto compare = [&](std::string_view mine) { return mine.substr(0, a.size()) == a && mine.substr(a.size()) == b; };
    if (m_storage != Storage::Slice) {
        return compare(text());
    }
    return with_slice_text(m_slice, compare);
}

bool string_record_text_equal(StringRecord const& a, StringRecord const& b)
{
    if (a.byte_length() != b.byte_length()) {
        return false;
    }
    TextSlice const* sa = a.text_slice();
    TextSlice const* sb = b.text_slice();
    // Text that is not a slice can be read directly, so at most the other record's buffer needs a
    // lock.
    if (sa == nullptr) {
        return b.text_equals(a.text());
    }
    if (sb == nullptr) {
        return a.text_equals(b.text());
    }
    if (sa->buffer == sb->buffer) {
        // The lengths are equal already, so the same offset means the same window and no bytes
        // need reading.
        if (sa->offset == sb->offset) {
            return true;
        }
        // One lock serves both windows; nesting two reads of the same open buffer would wait on
        // itself.
        return sa->buffer->with_contents([&](std::string_view contents, int64_t base) {
            auto window = [&](TextSlice const* s) {
                int64_t start = s->offset - base;
                if (start < 0 || uint64_t(start) + s->byte_length > contents.size()) {
                    engine_stop(texts::slice_out_of_buffer);
                }
                return contents.substr(uint64_t(start), s->byte_length);
            };
            return window(sa) == window(sb);
        });
    }
    // Different buffers: lock the lower address first, then compare the other under its lock.
    TextSlice const* first = std::less<SharedTextBuffer const*>()(sa->buffer, sb->buffer) ? sa : sb;
    // A fixed order keeps two threads that compare the same pair in opposite directions from each
    // holding the lock the other wants. `std::less` orders even unrelated pointers.
    TextSlice const* second = first == sa ? sb : sa;
    return with_slice_text(*first, [&](std::string_view first_text) {
        return with_slice_text(*second, [&](std::string_view second_text) { return first_text == second_text; });
    });
}

bool string_record_equals_slice(StringRecord const& record, TextSlice const& slice)
{
    if (record.byte_length() != slice.byte_length) {
        return false;
    }
    // A record over the slice that borrows its reference, which it hands back unreleased.
    StringRecord borrowed(slice, hash_unset);
    // The answer is stored before the buffer is taken back out, because the borrowed record then
    // reads as empty and its destructor drops no reference.
    bool const equal = string_record_text_equal(record, borrowed);
    (void)borrowed.take_slice_buffer();
    return equal;
}

}
