// SQLite's SQL maths functions are the device programs' only use of the maths library, and
// no query of theirs calls one. These stand in for them and load the library at the first
// call, so that a program never maps it otherwise.
#include <dlfcn.h>

#include <limits>

namespace {

void* MathFunction(const char* name) {
    static void* const library = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : ::dlsym(library, name);
}

template <typename Function>
Function* Loaded(const char* name) {
    // The C library's way of handing out functions through a void pointer.
    return reinterpret_cast<Function*>(MathFunction(name));
}

// What a function gives when the library cannot be loaded; SQLite reports it as NULL.
constexpr double kUnavailable = std::numeric_limits<double>::quiet_NaN();

}  // namespace

#define VORLANE_ONE_ARGUMENT(name)                                              \
    extern "C" double name(double x) {                                          \
        static auto* const function = Loaded<double(double)>(#name);            \
        return function == nullptr ? kUnavailable : function(x);                \
    }
#define VORLANE_TWO_ARGUMENTS(name)                                             \
    extern "C" double name(double x, double y) {                                \
        static auto* const function = Loaded<double(double, double)>(#name);    \
        return function == nullptr ? kUnavailable : function(x, y);             \
    }

VORLANE_ONE_ARGUMENT(acos)
VORLANE_ONE_ARGUMENT(acosh)
VORLANE_ONE_ARGUMENT(asin)
VORLANE_ONE_ARGUMENT(asinh)
VORLANE_ONE_ARGUMENT(atan)
VORLANE_ONE_ARGUMENT(atanh)
VORLANE_ONE_ARGUMENT(cos)
VORLANE_ONE_ARGUMENT(cosh)
VORLANE_ONE_ARGUMENT(exp)
VORLANE_ONE_ARGUMENT(log)
VORLANE_ONE_ARGUMENT(sin)
VORLANE_ONE_ARGUMENT(sinh)
VORLANE_ONE_ARGUMENT(sqrt)
VORLANE_ONE_ARGUMENT(tan)
VORLANE_ONE_ARGUMENT(tanh)
VORLANE_ONE_ARGUMENT(trunc)
VORLANE_TWO_ARGUMENTS(atan2)
VORLANE_TWO_ARGUMENTS(fmod)
VORLANE_TWO_ARGUMENTS(pow)
