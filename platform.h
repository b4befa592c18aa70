// What month.cpp needs of the operating system: the current instant, the
// month of an instant in the local time zone, and output on standard output
// in the manner of C++23 std::print and std::println. platform-posix.cpp and
// platform-win32.cpp give the operating-system functions; the build picks
// one by target.
//
// Both implementation files also prepare the process before main runs: a
// failed write never ends it, and a console interrupt ends it at once with
// exit status 2, unless the process was started with interrupts ignored.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string_view>

// An instant to the second, in 64-bit seconds since 1970-01-01 00:00 UTC:
// enough for any date that either system's clock can give. (The standard
// library's system_clock counts 64-bit nanoseconds, which run out in April
// 2262, and on Windows it costs month.exe the C++ run time's exception
// machinery.)
using instant = std::chrono::sys_seconds;

// The current instant of the system's wall clock.
instant current_instant() noexcept;

// The month of the local calendar date at `when`, in the time zone that the
// operating system reports, its daylight-saving offset included where in
// force. A zone that cannot be read counts as UTC.
std::chrono::month local_month(instant when) noexcept;

// The month of the UTC date at `when`, for any instant at all: what both
// implementations fall back on where the system cannot split an instant.
// The Gregorian calendar repeats itself every 400 years, so the date is
// taken within its 400-year cycle, where the calendar arithmetic cannot
// overflow.
constexpr std::chrono::month utc_month(instant when)
{
    using namespace std::chrono;
    constexpr seconds gregorian_cycle = days{146'097};
    seconds into_cycle = when.time_since_epoch() % gregorian_cycle;
    if (into_cycle < seconds::zero())
        into_cycle += gregorian_cycle;
    return year_month_day{floor<days>(sys_seconds{into_cycle})}.month();
}

// Hands `bytes` to standard output in a single write: UTF-16 through the
// console's own API when standard output is a Windows console, the bytes
// unchanged otherwise. The outcome is dropped and nothing is retried.
void write_standard_output(std::string_view bytes) noexcept;

// The English name of a valid month, whatever the system's language.
constexpr std::string_view english_month_name(std::chrono::month month)
{
    constexpr std::array<std::string_view, 12> names{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December",
    };
    return names[unsigned{month} - 1];
}

// How print renders each kind of value: a text as its bytes, a month as its
// English name.
constexpr std::string_view printed_text(std::string_view text) { return text; }
constexpr std::string_view printed_text(std::chrono::month month) { return english_month_name(month); }

// Storage for the text of one write: on the stack for anything the size of
// a few lines, from the heap beyond that. It throws nothing, so that neither
// program links the C++ run time's exception machinery; storage that cannot
// be had leaves data() null.
template <typename Char>
class text_buffer {
public:
    explicit text_buffer(std::size_t size)
        : data_(size <= on_stack_.size() ? on_stack_.data() : static_cast<Char*>(std::malloc(size * sizeof(Char))))
    {
    }
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;
    ~text_buffer()
    {
        if (data_ != on_stack_.data())
            std::free(data_);
    }
    Char* data() const { return data_; }

private:
    std::array<Char, 256> on_stack_;
    Char* data_;
};

// Renders the values one after another, with nothing between them, into one
// buffer and hands it to standard output in one write, so that the text
// never reaches the reader in pieces. A print that cannot get its buffer
// writes nothing, as a failed write would.
template <typename... Values>
void print(const Values&... values)
{
    const std::array<std::string_view, sizeof...(Values)> pieces{printed_text(values)...};
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    const text_buffer<char> buffer(size);
    if (buffer.data() == nullptr)
        return;
    char* end = buffer.data();
    for (const std::string_view piece : pieces)
        end = std::copy(piece.begin(), piece.end(), end);
    write_standard_output({buffer.data(), size});
}

// Like print, with a line feed after the value, in the same write.
template <typename Value>
void println(const Value& value)
{
    print(value, "\n");
}
