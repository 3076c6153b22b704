#pragma once

// The Win32 system-colour indices the toolkit's controls paint with, read
// through CColor::FromThemeSysColor.
inline constexpr int kSysWindow = 5;
inline constexpr int kSysWindowText = 8;
inline constexpr int kSysHighlight = 13;
inline constexpr int kSysHighlightText = 14;
inline constexpr int kSysBtnFace = 15;
inline constexpr int kSysBtnShadow = 16;
inline constexpr int kSysBtnText = 18;
inline constexpr int kSysBtnHighlight = 20;
inline constexpr int kSysDarkShadow = 21;
inline constexpr int k3DLight = 22;
inline constexpr int kSysHotLight = 26;
