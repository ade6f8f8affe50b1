// Run-time support choices for the stub image.
#include <cstdlib>

// A C++ error that escapes everything ends the process without a report: the
// library's verbose terminate handler would pull the symbol demangler (about
// 46 KB) into the stub for a message that nobody would see.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
