// Run-time support choices for the stub image.
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

// A C++ error that escapes everything ends the process without a report: the
// library's verbose terminate handler would pull the symbol demangler (about
// 46 KB) into the stub for a message that nobody would see.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The errors that the C++ library's containers raise (a length beyond the
// largest size, a position out of range, ...). The library's own versions
// throw std::logic_error and its kin, whose message strings bring a second,
// reference-counted string class and its whole instantiation (about 50 KB)
// into the stub. Here they throw a std::exception that carries the same
// message: every handler of the stub catches std::exception or std::bad_alloc,
// and neither sees a difference. Memory errors stay std::bad_alloc.
namespace {

class LibraryError : public std::exception {
public:
    LibraryError() { text_[0] = '\0'; }
    const char* what() const noexcept override { return text_; }

    void Append(const char* s) {
        while (s && *s && used_ + 1 < sizeof text_) text_[used_++] = *s++;
        text_[used_] = '\0';
    }
    void AppendNumber(size_t n) {
        char digits[24];
        size_t k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        char reversed[24];
        for (size_t i = 0; i < k; ++i) reversed[i] = digits[k - 1 - i];
        reversed[k] = '\0';
        Append(reversed);
    }

private:
    char text_[256];
    size_t used_ = 0;
};

[[noreturn]] void Raise(const char* message) {
    LibraryError error;
    error.Append(message);
    throw error;
}

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* s) { Raise(s); }
void __throw_domain_error(const char* s) { Raise(s); }
void __throw_invalid_argument(const char* s) { Raise(s); }
void __throw_length_error(const char* s) { Raise(s); }
void __throw_out_of_range(const char* s) { Raise(s); }
void __throw_runtime_error(const char* s) { Raise(s); }
void __throw_range_error(const char* s) { Raise(s); }
void __throw_overflow_error(const char* s) { Raise(s); }
void __throw_underflow_error(const char* s) { Raise(s); }

// The library formats these messages with "%s", "%zu" and "%%" only.
void __throw_out_of_range_fmt(const char* format, ...) {
    LibraryError error;
    va_list args;
    va_start(args, format);
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') {
            const char one[2] = {*p, '\0'};
            error.Append(one);
        } else if (p[1] == 's') {
            error.Append(va_arg(args, const char*));
            ++p;
        } else if (p[1] == 'z' && p[2] == 'u') {
            error.AppendNumber(va_arg(args, size_t));
            p += 2;
        } else if (p[1] == '%') {
            error.Append("%");
            ++p;
        } else {
            error.Append("%");
        }
    }
    va_end(args);
    throw error;
}

}  // namespace std
