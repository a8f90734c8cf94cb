#pragma once

// Hot loops get a second, AVX2 build that the loader picks on CPUs that have
// it. Without FMA the AVX2 build rounds exactly like the baseline one, so the
// results do not depend on the machine.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define FORKLINE_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define FORKLINE_VECTOR_CLONES
#endif
