/*
 * Writes a small text dump when a fatal signal arrives, then hands the signal back to whatever
 * action it had before. The work is split in two: `install_crash_filter` does what allocates or
 * reads the environment and leaves its results in `s_crash`, and `crash_filter` later only reads
 * them. On a crash, `open_dump` is tried on the first folder, then on the second, and `write_all`
 * puts out a header built in a `Text` and a copy of the memory map.
 */
#include "updater/crash_dump.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "updater/options.h"
#include "updater/updater_texts.h"

namespace updater {

namespace {

constexpr int fatal_signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr size_t path_capacity = 2600;

// An empty base means there is no such folder: static storage starts zeroed and `open_dump`
// refuses an empty string. `previous` is indexed by the signal number itself; Linux numbers end at
// 64, hence 65 slots.
struct CrashState {
    char bases[2][path_capacity] {};
    long utc_offset { 0 };
    struct sigaction previous[65] {};
};

CrashState s_crash;
// A stack overflow leaves no room on the normal stack, so the handler needs its own. It must hold
// the path buffer in `open_dump` (2728 bytes) and the 4096-byte copy buffer.
alignas(16) char s_alternate_stack[1 << 16];

// Appends to a fixed buffer without allocating (the handler may not).
struct Text {
    char* data;
    size_t capacity;
    size_t size { 0 };
    void add(char const* text)
    {
        // One byte stays reserved for the terminator, so text that does not fit is cut and `data`
        // remains a valid C string of `size` characters.
        while (*text != '\0' && size + 1 < capacity) {
            data[size++] = *text++;
        }
        data[size] = '\0';
    }
    // Digits come out lowest first, are padded with zeros, then copied backwards: 7 with `digits`
    // 2 is stored as '7', '0' and appended as "07". `base` may be at most 16, the length of the
    // digit table.
    void add_number(unsigned long long value, int digits = 1, unsigned base = 10)
    {
        char reversed[32];
        int count = 0;
        do {
            reversed[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < 32);
        while (count < digits && count < 32) {
            reversed[count++] = '0';
        }
        while (count > 0 && size + 1 < capacity) {
            data[size++] = reversed[--count];
        }
        data[size] = '\0';
    }
};

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
void civil_from_days(long days, int& year, int& month, int& day)
{
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. For day 0:
    // 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year
    // 369 + 1600 + 1 = 1970.
    days += 719468;
    long const era = (days >= 0 ? days : days - 146096) / 146097;
    long const doe = days - era * 146097;
    long const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long const mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Returns a descriptor the caller must close, or -1 when the base is empty, a folder cannot be
// made or the file cannot be opened; -1 is what sends `crash_filter` to the next base.
int open_dump(char const* base)
{
    if (base[0] == '\0') {
        return -1;
    }
    char path[path_capacity + 128];
    for (char const* sub : { "kdata/", "dumps/" }) {
        Text folder { path, sizeof path };
        folder.add(base);
        folder.add(sub);
        if (::mkdir(path, 0755) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long const local = static_cast<long>(now.tv_sec) + s_crash.utc_offset;
    // Division rounds toward zero, so negative times are shifted to round down: -1 gives day -1
    // and second 86399, not day 0 and second -1.
    long const days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long const seconds = local - days * 86400;
    int year = 0;
    int month = 0;
    int day = 0;
    civil_from_days(days, year, month, day);
    Text name { path, sizeof path };
    name.add(base);
    name.add("dumps/Updater-0.1.0-");
    name.add_number(static_cast<unsigned long long>(year), 4);
    name.add_number(static_cast<unsigned long long>(month), 2);
    name.add_number(static_cast<unsigned long long>(day), 2);
    name.add("-");
    name.add_number(static_cast<unsigned long long>(seconds / 3600), 2);
    name.add_number(static_cast<unsigned long long>(seconds / 60 % 60), 2);
    name.add_number(static_cast<unsigned long long>(seconds % 60), 2);
    name.add("-");
    name.add_number(static_cast<unsigned long long>(::getpid()));
    name.add("-");
    name.add_number(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    name.add(".dmp");
    // The dump holds memory addresses, so only the owner may read it. A symbolic link under the
    // final name makes the open fail.
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void write_all(int fd, char const* data, size_t size)
{
    // `write` may take only part of the data or be interrupted, hence the loop. Any other failure
    // ends it silently, leaving a shorter dump.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The signal is blocked while its own handler runs, so the `raise` at the end stays pending until
// the return and then meets the restored action.
void crash_filter(int signal_number, siginfo_t* info, void*)
{
    int const saved_errno = errno;
    int fd = open_dump(s_crash.bases[0]);
    if (fd < 0) {
        fd = open_dump(s_crash.bases[1]);
    }
    if (fd >= 0) {
        char header[256];
        Text text { header, sizeof header };
        text.add("Updater crash dump\nsignal ");
        text.add_number(static_cast<unsigned long long>(signal_number));
        text.add("\naddress 0x");
        text.add_number(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 1, 16);
        text.add("\npid ");
        text.add_number(static_cast<unsigned long long>(::getpid()));
        text.add("\ntid ");
        text.add_number(static_cast<unsigned long long>(::syscall(SYS_gettid)));
        text.add("\nmaps\n");
        write_all(fd, header, text.size);
        int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(maps, buffer, sizeof buffer)) > 0) {
                write_all(fd, buffer, static_cast<size_t>(n));
            }
            ::close(maps);
        }
        ::fsync(fd);
        ::close(fd);
    }
    // The action that was there before runs once this handler returns.
    ::sigaction(signal_number, &s_crash.previous[signal_number], nullptr);
    ::raise(signal_number);
    errno = saved_errno;
}

void copy_base(char* out, std::string const& base)
{
    // A longer base is dropped whole, leaving the slot empty. The limit of 2535 bytes lets the
    // dump's name fit uncut in `open_dump`'s buffer.
    if (base.size() + 64 < path_capacity) {
        std::memcpy(out, base.c_str(), base.size() + 1);
    }
}

}

void install_crash_filter(platform::System& system)
{
    auto const own = system.own_path();
    if (own && ends_with_ignoring_case(*own, texts::own_name)) {
        copy_base(s_crash.bases[0], own->substr(0, own->size() - texts::own_name.size()));
    }
    std::string config;
    if (auto value = system.environment("XDG_CONFIG_HOME"); value && !value->empty()) {
        config = *value;
    } else if (auto home = system.environment("HOME"); home && !home->empty()) {
        config = *home + "/.config";
    }
    if (!config.empty()) {
        ::mkdir(config.c_str(), 0700);
        std::string const base = config + "/" + std::string(texts::dump_fallback_folder) + "/";
        ::mkdir(base.substr(0, base.size() - 1).c_str(), 0755);
        copy_base(s_crash.bases[1], base);
    }
    time_t now = ::time(nullptr);
    tm local {};
    ::localtime_r(&now, &local);
    // Looked up now because `localtime_r` is not async-signal-safe. A later change of offset does
    // not show in the dump's name.
    s_crash.utc_offset = local.tm_gmtoff;

    stack_t stack {};
    stack.ss_sp = s_alternate_stack;
    stack.ss_size = sizeof s_alternate_stack;
    ::sigaltstack(&stack, nullptr);
    // Comes last, so a handler never sees half-filled state. Call the function once: a second call
    // would save `crash_filter` itself as the previous action.
    for (int signal_number : fatal_signals) {
        struct sigaction action { };
        action.sa_sigaction = crash_filter;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, &s_crash.previous[signal_number]);
    }
}

}
