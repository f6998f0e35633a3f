# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package on Linux, a zip on the Windows cross-build.
include(GNUInstallDirs)
# Installing (and so CPack) takes what is built and builds nothing more: a
# package of zorbly needs only `--target zorbly`, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME zorbly)
set(CPACK_PACKAGE_VENDOR "Zorbly")
set(CPACK_PACKAGE_CONTACT "Zorbly developers <zorbly@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NES ROMs to one Game Boy Advance image, sent through a USB boot cable")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorbly turns a list of NES ROM files (iNES) into one Game Boy Advance image
and sends that image to a GBA through a USB boot cable, into the console's work
RAM or onto a flash cartridge. It also backs up and restores cartridge saves.
This package holds the zorbly command line, its manual page and its bash
completion.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# The README as installed: its heading carries the version.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REGEX REPLACE "^# Zorbly\n" "# Zorbly ${PROJECT_VERSION}\n" readme "${readme}")
if(WIN32)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  set(readme_file ${CMAKE_BINARY_DIR}/README.txt)
else()
  set(readme_file ${CMAKE_BINARY_DIR}/README.md)
endif()
set(old_readme "")
if(EXISTS ${readme_file})
  file(READ ${readme_file} old_readme)
endif()
if(NOT old_readme STREQUAL readme)
  file(WRITE ${readme_file} "${readme}")
endif()

if(WIN32)
  # Everything in one folder: the two programs are static and need nothing
  # else at run time; the README as Windows text.
  install(TARGETS zorbly zorbly_window RUNTIME DESTINATION .)
  install(FILES ${readme_file} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zorbly-${PROJECT_VERSION}-win64)
else()
  install(TARGETS zorbly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(doc/zorbly.1.in ${CMAKE_BINARY_DIR}/doc/zorbly.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/doc/zorbly.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zorbly.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME zorbly)
  install(FILES ${readme_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The shared libraries the program links (zlib, the CPU emulator of the
  # virtual console, the C++ runtime) become dependencies.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
endif()

include(CPack)
