// The vector width of the engine's kernels (the phase sums, the weights, the
// exponentials). Each kernel is compiled for 512-bit vectors (x86-64-v4),
// 256-bit ones (x86-64-v3) and the baseline, and every call takes the widest
// the processor has, unless a narrower one is asked for: every width gives the
// same bits, which the tests check by running each.
#pragma once

// The widest vectors the kernels may use, in 32-bit lanes: 16 (512 bits), 8
// (256 bits) or 4 (the baseline); the processor's widest otherwise.
void SetWidestEngineVectors(int lanes);
// The lanes the kernels use now: the narrower of the processor's and the set widest.
int EngineVectorLanes();

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZP_ENGINE_TARGET_V4 __attribute__((target("arch=x86-64-v4")))
#define ZP_ENGINE_TARGET_V3 __attribute__((target("arch=x86-64-v3")))
#define ZP_INLINE_BODY inline __attribute__((always_inline))
#else
#define ZP_ENGINE_TARGET_V4
#define ZP_ENGINE_TARGET_V3
#define ZP_INLINE_BODY inline
#endif

// The three copies and their choice, the 512- and 256-bit copies running
// `wide`, the baseline `baseline`.
#define ZP_ENGINE_KERNEL_COPIES(Ret, name, Params, Args, wide, baseline)                                               \
    namespace {                                                                                                        \
    ZP_ENGINE_TARGET_V4 Ret name##Lanes16 Params { return wide Args; }                                                 \
    ZP_ENGINE_TARGET_V3 Ret name##Lanes8 Params { return wide Args; }                                                  \
    Ret name##Lanes4 Params { return baseline Args; }                                                                  \
    }                                                                                                                  \
    Ret name Params                                                                                                    \
    {                                                                                                                  \
        switch (EngineVectorLanes()) {                                                                                 \
        case 16: return name##Lanes16 Args;                                                                            \
        case 8: return name##Lanes8 Args;                                                                              \
        default: return name##Lanes4 Args;                                                                             \
        }                                                                                                              \
    }

// Defines the function `Ret name Params`, which runs `body Args` (an inline
// body, so that it takes each copy's vectors) on the widest vectors allowed.
// Long sums and per-d* loops take 512-bit vectors where there are any...
#define ZP_ENGINE_KERNEL(Ret, name, Params, Args, body) ZP_ENGINE_KERNEL_COPIES(Ret, name, Params, Args, body, body)

// ... and short sums at most 256-bit ones, which cost less than the wider on
// a few dozen terms.
#define ZP_ENGINE_KERNEL_NARROW(Ret, name, Params, Args, body)                                                         \
    namespace {                                                                                                        \
    ZP_ENGINE_TARGET_V3 Ret name##Lanes8 Params { return body Args; }                                                  \
    Ret name##Lanes4 Params { return body Args; }                                                                      \
    }                                                                                                                  \
    Ret name Params { return EngineVectorLanes() >= 8 ? name##Lanes8 Args : name##Lanes4 Args; }

// ... and long sums whose body takes whether the vectors have fused
// multiply-adds (`body<true>` on the 512- and 256-bit clones, which have them;
// `body<false>` on the baseline).
#define ZP_ENGINE_KERNEL_FUSED(Ret, name, Params, Args, body)                                                          \
    ZP_ENGINE_KERNEL_COPIES(Ret, name, Params, Args, body<true>, body<false>)
