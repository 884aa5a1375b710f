#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "helper_ffi/helper_ffi_texts.h"
#include "helper_ffi/kw_helper.h"

namespace {

size_t read_nothing(void*, uint8_t*, size_t) { return 0; }
uint8_t write_all(void*, uint8_t const*, size_t) { return 1; }
void shut(void*) { }
double zero_seconds(void*) { return 0.0; }
int64_t zero_micros(void*) { return 0; }
int32_t utc(void*, int64_t) { return 0; }
int32_t fill(void*, uint8_t*, size_t) { return 0; }
char const* passes(void*, ptrdiff_t* length)
{
    *length = 0;
    return nullptr;
}

kw_helper_stream full_stream() { return { nullptr, read_nothing, write_all, shut }; }
kw_helper_platform full_platform() { return { nullptr, zero_seconds, zero_seconds, zero_micros, utc, fill }; }

// Runs the entry and answers its text (released again), with `*returned_null` telling
// whether the entry answered null.
std::string serve(kw_helper_stream const* stream, kw_helper_platform const* platform,
    kw_helper_lockdown const* lockdown, bool* returned_null = nullptr)
{
    size_t length = 12345;
    char* text = kw_helper_serve(stream, platform, "7004007", 7, lockdown, 0, &length);
    std::string out = text ? std::string(text, length) : std::string();
    if (returned_null) {
        *returned_null = text == nullptr;
    }
    EXPECT_EQ(text == nullptr, length == 0);
    kw_helper_free(text, length);
    return out;
}

}

TEST(ServiceEntry, answers_null_without_an_out_length)
{
    EXPECT_EQ(kw_helper_serve(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr), nullptr);
}

TEST(ServiceEntry, checks_the_tables_in_order)
{
    namespace t = helper_ffi::texts;
    struct Case {
        std::string_view name;
        void (*spoil)(kw_helper_stream&, kw_helper_platform&, kw_helper_lockdown&);
        bool null_stream;
        bool null_platform;
        std::string_view expected;
    };
    Case const cases[] = {
        { "both null", nullptr, true, true, t::no_stream },
        { "platform null", nullptr, false, true, t::no_platform },
        { "read", [](auto& s, auto& p, auto&) { s.read = nullptr, p.random = nullptr; }, false, false,
            t::stream_no_read },
        { "write", [](auto& s, auto&, auto&) { s.write = nullptr; }, false, false, t::stream_no_write },
        { "shutdown", [](auto& s, auto&, auto&) { s.shutdown = nullptr; }, false, false, t::stream_no_shutdown },
        { "cpu", [](auto&, auto& p, auto&) { p.thread_cpu_seconds = nullptr; }, false, false,
            t::platform_no_thread_cpu_seconds },
        { "steady", [](auto&, auto& p, auto&) { p.steady_seconds = nullptr; }, false, false,
            t::platform_no_steady_seconds },
        { "micros", [](auto&, auto& p, auto&) { p.steady_micros = nullptr; }, false, false,
            t::platform_no_steady_micros },
        { "zone", [](auto&, auto& p, auto&) { p.time_zone_offset = nullptr; }, false, false,
            t::platform_no_time_zone_offset },
        { "random", [](auto&, auto& p, auto&) { p.random = nullptr; }, false, false, t::platform_no_random },
        { "lockdown", [](auto&, auto&, auto& l) { l.callback = nullptr; }, false, false, t::lockdown_no_callback },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = full_stream();
        auto platform = full_platform();
        kw_helper_lockdown lockdown { nullptr, passes };
        if (c.spoil) {
            c.spoil(stream, platform, lockdown);
        }
        EXPECT_EQ(
            serve(c.null_stream ? nullptr : &stream, c.null_platform ? nullptr : &platform, &lockdown), c.expected);
    }
}

TEST(ServiceEntry, an_empty_pipe_ends_cleanly_with_null_and_length_zero)
{
    auto stream = full_stream();
    auto platform = full_platform();
    bool returned_null = false;
    EXPECT_EQ(serve(&stream, &platform, nullptr, &returned_null), "");
    EXPECT_TRUE(returned_null);
}

TEST(ServiceEntry, free_ignores_null_zero_and_oversized_lengths)
{
    // `byte` is not from the metered allocator: a free that reached it would corrupt
    // the heap (caught by ASan) or write into it.
    char byte = 'k';
    kw_helper_free(nullptr, 5);
    kw_helper_free(&byte, 0);
    kw_helper_free(&byte, 0x7FFFFFFFFFFFFFE1);
    EXPECT_EQ(byte, 'k');
}
