// The engine's one-time start-up step, run by the application's start-up
// before any document exists. It lives in the graphics layer because it sets
// the drawing code's screen resolution as well as building the preference
// set (framework) and preparing the engine (crystallography), and this is the
// lowest layer that sees all three.
#pragma once

// In this order: the screen resolution of the primary screen into both
// drawing resolutions (left alone without a screen); the application's
// preference set built from the stored values (CPreferences::Recreate); the
// default atom position set to (0, 0, 0) and the default site filled; OpenMP
// without dynamic adjustment and with one thread, so every engine loop runs
// on the calling thread. Returns true.
bool InitEngineAtStartup();
