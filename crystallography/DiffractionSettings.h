// The few simulation settings the diffraction engine reads from a document's
// plot settings. The engine takes this record rather than a window, so it can
// run and be tested without one.
#pragma once
#include <cstdint>

// Diffraction mode codes.
inline constexpr std::int32_t kModeReciprocalLattice = 1;
inline constexpr std::int32_t kModeWeightedReciprocalLattice = 2;
inline constexpr std::int32_t kModeTEM = 3;
inline constexpr std::int32_t kModePrecession = 4;
inline constexpr std::int32_t kModeLaueFront = 5;
inline constexpr std::int32_t kModeLaueBack = 6;
inline constexpr std::int32_t kModeLaueCylinder = 7;

// Radiation codes.
inline constexpr std::int32_t kRadiationElectrons = 1;
inline constexpr std::int32_t kRadiationXRays = 2;
inline constexpr std::int32_t kRadiationNeutrons = 3;

struct DiffractionSettings {
    std::int32_t mode = kModeTEM;
    std::int32_t radiation = kRadiationElectrons;
    float lambdaElectron = 0.037f;   // "LambdaElectron", Å
    float lambdaXRay = 1.5406f;      // "LambdaXRay", Å (X-rays and neutrons)
    float lambdaLaueMin = 0.5f;      // "LambdaLaueMin", Å
    float dMin = 0.5f;               // "DMin", Å
    bool restrictNumRefs = true;     // "RestrictNumRefs"
    std::int32_t maxNumRefs = 20000; // "MaxNumRefs"
};

// The Laue modes take the shortest wavelength of their band.
inline bool IsLaueMode(std::int32_t mode)
{
    return mode == kModeLaueFront || mode == kModeLaueBack || mode == kModeLaueCylinder;
}
