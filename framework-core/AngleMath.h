// Angle folding and the float power used by the painters, the screen tools,
// the stereogram and the background picture.
#pragma once

// Degrees folded into [0, 360): with decimals above 0 the value is first
// rounded to that many places (halves away from zero); then the integer part
// is taken modulo 360 with its sign and the fraction added back, a negative
// result is raised by 360, and 360 or more (also after that raise) gives 0. A
// value that is not finite gives 0, so callers always hold an angle.
float NormalizeAngle(int decimals, float degrees);

// x to the power y in single precision (the C library's powf rules: a
// negative x with a non-integer y gives not-a-number).
float PowF(float x, float y);
