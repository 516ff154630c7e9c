# Installation (cmake --install) and the Debian package (cpack -G DEB).
# Included last, once every target exists.
include(GNUInstallDirs)

# Installing and packaging take what was built (scripts/build.sh builds
# everything first); they do not build the tests and benchmarks again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VOXMERE_APP_ID example.tavelock.Voxmere)

# The hot key library and the FFmpeg module live in a folder of the
# program's own; the program finds them there relative to its own file
# (RUNPATH, which its dlopen calls follow, and the folder below).
set(VOXMERE_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tavelock-voxmere)
file(RELATIVE_PATH VOXMERE_HOOK_DIR_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${VOXMERE_PRIVATE_LIBDIR})
target_compile_definitions(vox_app PRIVATE VOXMERE_HOOK_DIR_FROM_BIN="${VOXMERE_HOOK_DIR_FROM_BIN}")
set_target_properties(tavelock-voxmere PROPERTIES INSTALL_RPATH "$ORIGIN/${VOXMERE_HOOK_DIR_FROM_BIN}")

install(TARGETS tavelock-voxmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vox_ffmpeg LIBRARY DESTINATION ${VOXMERE_PRIVATE_LIBDIR})
if(TARGET vexhook)
  install(TARGETS vexhook LIBRARY DESTINATION ${VOXMERE_PRIVATE_LIBDIR}
                          RUNTIME DESTINATION ${VOXMERE_PRIVATE_LIBDIR})
endif()

install(FILES dist/${VOXMERE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(dist/${VOXMERE_APP_ID}.metainfo.xml.in ${VOXMERE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VOXMERE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/pictures/program.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME tavelock-voxmere.svg)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES dist/icons/${size}x${size}/tavelock-voxmere.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages go compressed.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT tavelock-voxmere.1.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/dist/tavelock-voxmere.1 > tavelock-voxmere.1.gz
  DEPENDS dist/tavelock-voxmere.1 VERBATIM)
add_custom_target(manpage ALL DEPENDS tavelock-voxmere.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavelock-voxmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavelock-voxmere)
set(CPACK_PACKAGE_VENDOR Tavelock)
set(CPACK_PACKAGE_CONTACT "Tavelock <${VOXMERE_SUPPORT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice and audio recorder")
set(CPACK_PACKAGE_DESCRIPTION
    "Records a sound card's input into MP3, WMA, OGG or WAV files while it encodes,\nwith a live spectrum, a tray icon, global hot keys and a schedule.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VOXMERE_HOME_PAGE})
# The libraries the program links come from dpkg-shlibdeps; the encoders
# and Qt's window system plugins are started or loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lame, vorbis-tools, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
include(CPack)
