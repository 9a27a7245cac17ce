# The Debian package (cpack -G DEB, or scripts/build-deb.sh): hazeloop,
# hazeloop-mod, the media module and the manual pages as `cmake --install`
# puts them (their folders' CMakeLists), and here what a desktop and
# Debian's tools look for: the desktop entry, the icon (the page's),
# the AppStream metadata, the copyright file and the changelog, the
# manual pages and the changelog compressed as Debian wants them. The
# package's dependencies come from the shared libraries its programs link
# (dpkg-shlibdeps), never from a list.
if(HAZELOOP_WEB)
  return()
endif()
include(GNUInstallDirs)

# gzip -9n: no name or time stamp inside, so that the same sources give the
# same bytes.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(_gzipped)
foreach(_file docs/hazeloop.1 docs/hazeloop-mod.1 package/changelog)
  get_filename_component(_name ${_file} NAME)
  set(_out ${PROJECT_BINARY_DIR}/package/${_name}.gz)
  add_custom_command(OUTPUT ${_out}
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${_file} > ${_out}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${_file}
                     COMMENT "Compressing ${_file}")
  list(APPEND _gzipped ${_out})
endforeach()
add_custom_target(hazeloop_package_files ALL DEPENDS ${_gzipped})

install(FILES ${PROJECT_BINARY_DIR}/package/hazeloop.1.gz
              ${PROJECT_BINARY_DIR}/package/hazeloop-mod.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES package/hazeloop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES src/page/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME hazeloop.svg)
install(FILES package/hazeloop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(HAZELOOP_PACKAGE_MAINTAINER "hazeloop developers <hazeloop@example.org>"
    CACHE STRING "The Debian package's maintainer, NAME <ADDRESS>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hazeloop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${HAZELOOP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "games" asks for programs in /usr/games; the show is watched, not played.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The synopsis, then the paragraphs (CPack indents them for the control file).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "1990s DOS demo on a small virtual PC
A re-creation of a 1990s real-mode DOS demo: a fixed audiovisual show of
about a minute and a half in VGA mode 13h, with its own tracker-module
player and its own Sound Blaster, UltraSound, PC speaker and printer-port
DAC drivers, running unchanged on a small virtual PC. hazeloop plays it in
a window with sound or records it to video or PNG frames; hazeloop-mod
reports, traces, renders and plays tracker modules.

The show has flashing lights (full-screen white flashes and noise bursts).")
include(CPack)
