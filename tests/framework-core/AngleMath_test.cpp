// Angle folding into [0, 360) with optional rounding, and the float power.
#include "framework-core/AngleMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(AngleMath, NormalizeAngleFoldsIntoOneTurn)
{
    struct Case {
        int decimals;
        float degrees, expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0, 0.0f, 0.0f},        {0, 45.25f, 45.25f},      {0, 360.0f, 0.0f}, // a whole turn is 0
        {0, 720.5f, 0.5f},                                                   // the fraction survives the fold
        {0, -90.0f, 270.0f},                                                 // negative: raised by a turn
        {0, -450.75f, 269.25f}, // integer part modulo 360 with its sign, then the fraction
        {0, -360.0f, 0.0f},     {0, -0.0f, 0.0f},         {0, -1e-6f, 0.0f}, // raised to 360 in single precision: 0
        {0, 359.75f, 359.75f},  {0, 1e7f + 90.0f, 10.0f},                    // large values fold exactly
        {1, 12.34f, 12.3f},                                                  // rounded first
        {1, 359.96f, 0.0f},                                                  // rounds to 360, which is 0
        {2, -0.004f, 0.0f},                                                  // rounds to -0
        {0, 359.96f, 359.96f},                                               // no rounding with 0 decimals
        {-3, 10.4f, 10.4f},                                                  // nor with fewer
        {40, 10.5f, 10.5f},                                                  // many decimals change nothing
        {0, inf, 0.0f},         {0, -inf, 0.0f},          {2, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        const float r = NormalizeAngle(c.decimals, c.degrees);
        EXPECT_NEAR(r, c.expected, 1e-4f) << c.decimals << " " << c.degrees;
        EXPECT_GE(r, 0.0f) << c.degrees;
        EXPECT_LT(r, 360.0f) << c.degrees;
        EXPECT_FALSE(std::signbit(r)) << c.degrees;
    }
}

TEST(AngleMath, PowF)
{
    EXPECT_FLOAT_EQ(PowF(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(PowF(0.25f, 0.5f), 0.5f);
    // The wavelength colouring's exponent.
    EXPECT_NEAR(PowF(0.5f, 0.70710677f), std::pow(0.5, 0.70710677), 1e-6);
    EXPECT_EQ(PowF(0.0f, 0.70710677f), 0.0f);
    EXPECT_EQ(PowF(7.0f, 0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(PowF(-2.0f, 0.5f)));
}
