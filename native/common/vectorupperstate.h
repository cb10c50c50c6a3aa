#pragma once

namespace tessary {

// Marks the upper halves of the vector registers as unused (vzeroupper) on
// processors with AVX; does nothing elsewhere.
//
// While those halves count as in use, every legacy-SSE instruction (most
// of this program's floating point, and the math library's plain entry
// points) carries a merge with them. On some machines, virtual ones among
// them, that state is left set behind our back, and the AVX-512 versions of
// the C library's string functions never clear it: then coordinate loops of
// sinh/atan/PROJ calls were measured ten times slower (300 ns instead of 20
// per vertex) until a vzeroupper. Loops over many vertices call this once
// per feature; it costs one instruction.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) inline void clearUpperVectorStateWithAvx()
{
    __builtin_ia32_vzeroupper();
}

inline void clearUpperVectorState()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        clearUpperVectorStateWithAvx();
}
#else
inline void clearUpperVectorState() { }
#endif

} // namespace tessary
