#pragma once
// Who the program is. The version is the build's project version.
#ifndef VOXMERE_VERSION
#error "VOXMERE_VERSION comes from the build"
#endif

inline constexpr char kProductTitle[] = "Tavelock Voxmere";
inline constexpr char kProductVersion[] = VOXMERE_VERSION;
inline constexpr char kReleaseDate[] = "June-16-2014";
