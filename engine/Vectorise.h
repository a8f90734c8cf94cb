#pragma once

// Hot loops get a second, AVX2 build that is picked at run time on CPUs that
// have it. Without FMA the AVX2 build rounds exactly like the baseline one, so
// the results do not depend on the machine.
//
//   FORKLINE_VECTORISED (void, scale, (float* __restrict x, float g, int n), (x, g, n))
//   { ...body... }
//
// declares `void scale (float* __restrict x, float g, int n) noexcept` with
// that body; the last group names the parameters again, in order.
//
// On Linux the loader chooses (an ifunc made by target_clones). Windows has no
// ifunc: there the body is inlined into a baseline and an AVX2 function (each
// compiled for its own target), and the declared function calls one of them
// after a check of the CPU made once when the program starts.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)

 #define FORKLINE_VECTORISED(Result, name, parameters, arguments) \
    __attribute__ ((target_clones ("avx2", "default"))) Result name parameters noexcept

#elif defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(_WIN32)

namespace forkline::detail
{
inline bool detectAvx2() noexcept
{
    __builtin_cpu_init(); // may run before the runtime's own constructors
    return __builtin_cpu_supports ("avx2") != 0;
}

inline const bool cpuHasAvx2 = detectAvx2();
} // namespace forkline::detail

 #define FORKLINE_VECTORISED(Result, name, parameters, arguments)                                         \
    __attribute__ ((always_inline)) inline Result name##Body parameters noexcept;                        \
    __attribute__ ((target ("avx2"), noinline)) Result name##Avx2 parameters noexcept                    \
    {                                                                                                    \
        return name##Body arguments;                                                                     \
    }                                                                                                    \
    __attribute__ ((noinline)) Result name##Baseline parameters noexcept { return name##Body arguments; } \
    Result name parameters noexcept                                                                      \
    {                                                                                                    \
        return forkline::detail::cpuHasAvx2 ? name##Avx2 arguments : name##Baseline arguments;           \
    }                                                                                                    \
    __attribute__ ((always_inline)) inline Result name##Body parameters noexcept

#else

 #define FORKLINE_VECTORISED(Result, name, parameters, arguments) Result name parameters noexcept

#endif
