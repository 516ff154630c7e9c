#pragma once
// Who the program is. The version is the build's project version; the
// addresses are the build's cache variables VOXMERE_PRODUCT_PAGE,
// VOXMERE_HOME_PAGE and VOXMERE_SUPPORT_MAIL.
#ifndef VOXMERE_VERSION
#error "VOXMERE_VERSION comes from the build"
#endif
#ifndef VOXMERE_PRODUCT_PAGE
#error "VOXMERE_PRODUCT_PAGE comes from the build"
#endif
#ifndef VOXMERE_HOME_PAGE
#error "VOXMERE_HOME_PAGE comes from the build"
#endif
#ifndef VOXMERE_SUPPORT_MAIL
#error "VOXMERE_SUPPORT_MAIL comes from the build"
#endif

inline constexpr char kProductTitle[] = "Tavelock Voxmere";
inline constexpr char kProductVersion[] = VOXMERE_VERSION;
inline constexpr char kReleaseDate[] = "June-16-2014";
// The product's page: the update check reads the latest version from it.
inline constexpr char kProductPageAddress[] = VOXMERE_PRODUCT_PAGE;
// The maker's home page.
inline constexpr char kHomePageAddress[] = VOXMERE_HOME_PAGE;
// Where questions and bug reports go.
inline constexpr char kSupportMailAddress[] = VOXMERE_SUPPORT_MAIL;
