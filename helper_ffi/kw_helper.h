#pragma once

// The one boundary between the process shell and the service behind it. Plain C:
// tables of function pointers with an opaque `user` pointer, the C calling
// convention, no exception ever crosses it.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KW_HELPER_NOEXCEPT noexcept
extern "C" {
#else
#define KW_HELPER_NOEXCEPT
#endif

// The shell's pipe stream. Each function gets the table's `user` first.
typedef struct kw_helper_stream {
    void* user;
    // Reads up to `length` bytes into `buffer`; the count read, 0 = the stream ended or failed.
    size_t (*read)(void* user, uint8_t* buffer, size_t length);
    // Writes all `length` bytes; non-zero when everything was written.
    uint8_t (*write)(void* user, uint8_t const* bytes, size_t length);
    // Ends the stream in both directions and wakes any blocked read or write.
    void (*shutdown)(void* user);
} kw_helper_stream;

// The shell's platform functions. Each function gets the table's `user` first.
typedef struct kw_helper_platform {
    void* user;
    // Processor seconds used by the calling thread.
    double (*thread_cpu_seconds)(void* user);
    // Seconds of the monotonic clock.
    double (*steady_seconds)(void* user);
    // The same monotonic clock in microseconds.
    int64_t (*steady_micros)(void* user);
    // Local offset from UTC in seconds (east positive) for a count of seconds since 1970-01-01 UTC.
    int32_t (*time_zone_offset)(void* user, int64_t utc_seconds);
    // Fills `buffer` with random bytes; the result is ignored.
    int32_t (*random)(void* user, uint8_t* buffer, size_t length);
} kw_helper_platform;

// The shell's lockdown check (optional).
typedef struct kw_helper_lockdown {
    void* user;
    // Runs the check. Answers the refusal text and stores its length through `length`;
    // null or a length of 0 or less means the check passed. The text stays valid until
    // the next call or until `kw_helper_serve` returns.
    char const* (*callback)(void* user, ptrdiff_t* length);
} kw_helper_lockdown;

// Runs the service on the calling thread until the stream ends or the connection fails.
// `build`/`build_length` name this end's build (null or a length of 0 or less: empty).
// `lockdown` may be null. `with_micros_clock` non-zero hands the microsecond clock on
// (the shell passes 0). `out_length` is required: with it null nothing happens and null
// is answered.
// Answers null on success (0 stored through `out_length`), or an unterminated UTF-8
// error text of `*out_length` bytes, owned by the caller and released with
// `kw_helper_free`.
char* kw_helper_serve(kw_helper_stream const* stream, kw_helper_platform const* platform, char const* build,
    ptrdiff_t build_length, kw_helper_lockdown const* lockdown, uint8_t with_micros_clock,
    size_t* out_length) KW_HELPER_NOEXCEPT;

// Releases a text answered by `kw_helper_serve`, given with its length. Ignores a null
// text, a length of 0 and a length above 0x7FFFFFFFFFFFFFE0.
void kw_helper_free(char* text, size_t length) KW_HELPER_NOEXCEPT;

#ifdef __cplusplus
}
#endif
