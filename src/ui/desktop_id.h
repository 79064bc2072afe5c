#pragma once

// The window's desktop entry id: the entry is "<id>.desktop", the icon in the
// icon theme is named "<id>", and the AppStream component carries it too. The
// build sets it (the CMake cache variable VESPAR_DESKTOP_ID).

namespace vespar {

inline constexpr char kDesktopId[] = VESPAR_DESKTOP_ID;

}  // namespace vespar
