#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

// The byte counts that every shared text buffer of one heap reports to: live bytes (each
// live buffer's capacity plus 128) and bytes since the last collection (saturating).
struct SharedTextCounters {
    std::atomic<uint64_t> live_bytes { 0 };
    std::atomic<uint64_t> since_collection { 0 };
    // 0 means no cap on a buffer's growth.
    uint64_t capacity_cap { 0 };

    void add(uint64_t bytes);
    void remove(uint64_t bytes);
};

// The buffer's lock: a flag taken with one atomic exchange. A heap and its strings belong to
// one thread, so the lock is never contended in practice and a kernel mutex would only add
// its call cost to every append.
class TextBufferLock {
public:
    void lock()
    {
        while (m_taken.exchange(true, std::memory_order_acquire)) {
            while (m_taken.load(std::memory_order_relaxed)) { }
        }
    }
    void unlock() { m_taken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_taken { false };
};

// A reference-counted, lock-guarded text buffer whose slices back the kind-3 heap strings.
// While open it grows in place at either end (positions stay absolute: prepending moves the
// base down); once somebody needs a pointer into it, it is frozen for good and read without
// the lock. Thread affinity: any thread; the open part is guarded by `m_lock`.
class SharedTextBuffer {
public:
    // A new open buffer of exactly `left.size() + right.size()` bytes holding `left` then
    // `right`, base 0, one reference.
    static SharedTextBuffer* create(
        std::shared_ptr<SharedTextCounters> counters, std::string_view left, std::string_view right);

    // Takes one more reference (under the lock, like every change of the count).
    void retain();
    // Drops `count` references; the last one frees the buffer and lowers the live bytes.
    void release(uint64_t count = 1);

    // The live bytes as one contiguous run and their absolute base position. Freezes the
    // buffer first.
    std::string_view frozen_contents(int64_t& base);
    // Runs `read(bytes, base)` over the live bytes without freezing an open buffer.
    template<typename Read> auto with_contents(Read&& read)
    {
        if (m_frozen.load()) {
            return read(contents_unlocked(), m_base);
        }
        std::lock_guard<TextBufferLock> guard(m_lock);
        return read(contents_unlocked(), m_base);
    }

    // Appends or prepends `text` in place when the slice [offset, offset + length) covers
    // the whole open buffer; answers whether it did. Growth follows the buffer growth rule.
    bool try_extend_whole(int64_t offset, uint64_t length, std::string_view text, bool appending);
    // OPTIMIZATION: the common append in one lock: when the slice covers the whole open
    // buffer and its ring has room for `text`, appends it, takes a reference for the new
    // slice and answers true. Otherwise changes nothing (the caller takes the general road,
    // which grows the ring after the memory check).
    // Inline, with the piece copied byte by byte: the road of `a + 'x'` pays no call.
    bool try_append_in_room(int64_t offset, uint64_t length, std::string_view text)
    {
        std::lock_guard<TextBufferLock> guard(m_lock);
        uint64_t const n = text.size();
        if (m_frozen.load(std::memory_order_relaxed) || offset != m_base || length != m_length
            || m_capacity - m_length < n || m_references == UINT64_MAX) [[unlikely]] {
            return false;
        }
        if (m_head + m_length + n > m_capacity) [[unlikely]] {
            move_to_front();
        }
        char* to = m_storage.get() + m_head + m_length;
        for (uint64_t i = 0; i < n; ++i) {
            to[i] = text[i];
        }
        m_length += n;
        m_references += 1;
        return true;
    }
    // What `try_extend_whole` would allocate for `extra` more bytes (0 when it fits).
    uint64_t growth_estimate(int64_t offset, uint64_t length, uint64_t extra, bool& covers_whole);

    bool is_frozen() const { return m_frozen.load(); }
    uint64_t capacity_for_testing() const { return m_capacity; }

private:
    SharedTextBuffer() = default;
    ~SharedTextBuffer() = default;
    std::string_view contents_unlocked() const { return { m_storage.get() + m_head, m_length }; }
    uint64_t grown_capacity(uint64_t extra) const;
    // Moves the live bytes to the start of the storage (under the lock).
    void move_to_front();

    // Guarded by m_lock: the appends that take a reference already hold it, so the count
    // costs no atomic operation of its own.
    uint64_t m_references { 1 };
    std::shared_ptr<SharedTextCounters> m_counters;
    TextBufferLock m_lock;
    std::atomic<bool> m_frozen { false };
    // Guarded by m_lock while open: live bytes at m_storage[m_head .. m_head + m_length).
    std::unique_ptr<char[]> m_storage;
    uint64_t m_capacity { 0 };
    uint64_t m_head { 0 };
    uint64_t m_length { 0 };
    int64_t m_base { 0 };
};

// The text of a kind-3 heap string: a window of a shared buffer (the slice holds one reference).
struct TextSlice {
    SharedTextBuffer* buffer;
    int64_t offset;
    uint64_t byte_length;
    uint64_t utf16_length;
    // H^byte_length of the heap's string hash, or 0 when not computed.
    uint64_t hash_power;
};
static_assert(sizeof(TextSlice) == 40);

// The lazily filled UTF-16 view of a heap string: its UTF-16 length and, unless the text is
// ASCII, one entry per code unit: the byte offset where the unit's code point starts, or 0
// for the trail surrogate of a supplementary code point.
struct Utf16IndexCell {
    uint64_t utf16_length { 0 };
    bool is_ascii { true };
    std::vector<uint64_t> map;
};

inline constexpr uint64_t hash_unset = ~uint64_t(0);

// A heap string record (a text of more than 7 bytes). A slice is kept inside the record, so
// that a concatenation allocates nothing but the record itself.
class StringRecord {
public:
    enum class Storage : uint64_t {
        Owned = 0,
        Static = 1,
        ConcatOwned = 2, // An owned concatenation product of 256 bytes or more.
        Slice = 3,
    };

    // Takes a buffer made with `new char[capacity]`.
    static StringRecord owned(char* data, uint64_t length, uint64_t capacity, Storage storage, uint64_t hash);
    static StringRecord copy_of(std::string_view text, uint64_t hash);
    static StringRecord static_text(std::string_view text, uint64_t hash);
    // Takes the slice's buffer reference.
    static StringRecord slice(TextSlice const& slice, uint64_t hash) { return StringRecord(slice, hash); }
    // The same, made in place by a container (`RecordVector::emplace`).
    StringRecord(TextSlice const& slice, uint64_t hash)
        : m_storage(Storage::Slice)
        , m_slice(slice)
        , m_hash(hash)
    {
    }

    // Every field is taken as a word (no default written first: records move at every append
    // and compaction).
    StringRecord(StringRecord&& other) noexcept
        : m_storage(other.m_storage)
        , m_utf16(std::move(other.m_utf16))
        , m_hash(other.m_hash)
    {
        std::memcpy(static_cast<void*>(&m_slice), &other.m_slice, sizeof(TextSlice));
        other.m_storage = Storage::Static;
        other.m_text = { nullptr, 0, 0 };
    }
    StringRecord& operator=(StringRecord&& other) noexcept;
    StringRecord(StringRecord const&) = delete;
    // Moved-from records (the most destroyed) hold nothing to free.
    ~StringRecord()
    {
        if (m_storage != Storage::Static || m_utf16 != nullptr) {
            release();
        }
    }

    Storage storage() const { return m_storage; }
    // A slice's buffer, whose reference passes to the caller; the record keeps no text (it
    // reads as an empty static text). None, with nothing changed, for the other kinds. For
    // the sweep, which releases the references of many dead slices of one buffer at once.
    SharedTextBuffer* take_slice_buffer()
    {
        if (m_storage != Storage::Slice) {
            return nullptr;
        }
        SharedTextBuffer* buffer = m_slice.buffer;
        m_storage = Storage::Static;
        m_text = { nullptr, 0, 0 };
        return buffer;
    }
    // Frees what the record owns and answers a slice's buffer, whose reference passes to the
    // caller (none for the other kinds), reading the record and writing nothing to it. The
    // record is dead after it: neither used nor destroyed again (the heap's record vector,
    // whose allocator runs no destructor, drops it). For the sweep, which drops thousands of
    // dead records at once: a write of each would dirty every cache line of them.
    SharedTextBuffer* release_without_writing()
    {
        SharedTextBuffer* buffer = nullptr;
        if (m_storage == Storage::Slice) {
            buffer = m_slice.buffer;
        } else if (m_storage != Storage::Static && m_text.capacity != 0) {
            delete[] m_text.data;
        }
        if (Utf16IndexCell* cell = m_utf16.get(); cell != nullptr) [[unlikely]] {
            std::default_delete<Utf16IndexCell>()(cell);
        }
        return buffer;
    }
    uint64_t byte_length() const { return m_storage == Storage::Slice ? m_slice.byte_length : m_text.length; }
    // The text; a slice's buffer is frozen first.
    std::string_view text() const;
    // Whether the text equals `bytes`, reading an open buffer under its lock without freezing it.
    bool text_equals(std::string_view bytes) const;
    // Whether the text is `a` followed by `b`, without building it.
    bool text_equals_pair(std::string_view a, std::string_view b) const;

    TextSlice const* text_slice() const { return m_storage == Storage::Slice ? &m_slice : nullptr; }
    uint64_t hash() const { return m_hash; }
    void set_hash(uint64_t hash) { m_hash = hash; }
    Utf16IndexCell* utf16_cell() const { return m_utf16.get(); }
    void set_utf16_cell(std::unique_ptr<Utf16IndexCell> cell) { m_utf16 = std::move(cell); }

private:
    struct Text {
        char const* data;
        uint64_t length;
        uint64_t capacity; // Owned kinds: the buffer's room (0: nothing to free).
    };

    StringRecord()
        : m_text { nullptr, 0, 0 }
    {
    }
    void release();
    void take_storage(StringRecord& other)
    {
        m_storage = other.m_storage;
        std::memcpy(static_cast<void*>(&m_slice), &other.m_slice, sizeof(TextSlice));
        m_utf16 = std::move(other.m_utf16);
        m_hash = other.m_hash;
        other.m_storage = Storage::Static;
        other.m_text = { nullptr, 0, 0 };
    }

    Storage m_storage { Storage::Static };
    // Both forms are plain words, so a move copies the union's bytes whole.
    union {
        Text m_text; // Owned, Static and ConcatOwned.
        TextSlice m_slice; // Slice.
    };
    std::unique_ptr<Utf16IndexCell> m_utf16;
    uint64_t m_hash { hash_unset };
};

static_assert(sizeof(StringRecord) <= 64);
static_assert(std::is_trivially_copyable_v<TextSlice> && sizeof(TextSlice) >= 3 * sizeof(uint64_t));

// Whether two records hold the same bytes (shared buffers read under their locks, in
// ascending address order, without freezing).
bool string_record_text_equal(StringRecord const& a, StringRecord const& b);

// Whether a record holds the text of `slice` (read under the buffers' locks, as
// `string_record_text_equal` reads them), without a reference of its own to the slice.
bool string_record_equals_slice(StringRecord const& record, TextSlice const& slice);

// The allocator of the heap's string record vector: `std::allocator`, except that the vector
// never runs a record's destructor. The vector's owner frees the records it drops
// (`truncate_string_records`) before it drops them; a record the vector moves away holds
// nothing (its move leaves it empty), so a growth needs no destructor either.
template<typename T> struct StringRecordAllocator : std::allocator<T> {
    StringRecordAllocator() = default;
    template<typename U>
    StringRecordAllocator(StringRecordAllocator<U> const&) noexcept // Implicit on purpose: the rebind of an allocator.
    {
    }
    template<typename U> void destroy(U*) noexcept { }
};
using StringRecordVector = std::vector<StringRecord, StringRecordAllocator<StringRecord>>;

// Drops the records from `count` on (the collector's sweep, and the vector's end). OPTIMIZATION:
// each dead record is read once, from the back, and never written: what it owns is freed by
// `release_without_writing`, the references of a run of slices of one buffer are released
// together, and the vector's allocator runs no destructor over them afterwards.
void truncate_string_records(StringRecordVector& records, size_t count);

// Runs `read(bytes)` over a record's text without freezing a shared buffer.
template<typename Read> auto with_record_text(StringRecord const& record, Read&& read)
{
    TextSlice const* slice = record.text_slice();
    if (slice == nullptr) {
        return read(record.text());
    }
    return slice->buffer->with_contents([&](std::string_view contents, int64_t base) {
        int64_t start = slice->offset - base;
        if (start < 0 || uint64_t(start) + slice->byte_length > contents.size()) {
            engine_stop(texts::slice_out_of_buffer);
        }
        return read(contents.substr(uint64_t(start), slice->byte_length));
    });
}

}
