# What `cmake --install` puts beside the program, and the Debian package
# (`cpack -G DEB` in the build folder) that carries all of it.

# The man page carries the project's version and is installed compressed.
configure_file(${PROJECT_SOURCE_DIR}/doc/glimvor.1 ${PROJECT_BINARY_DIR}/doc/glimvor.1 @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/doc/glimvor.1.gz
  COMMAND gzip -9 -n -c glimvor.1 > glimvor.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/doc/glimvor.1
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/doc
  COMMENT "Compressing the man page")
add_custom_target(glimvor_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/glimvor.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/glimvor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README with the picture it shows, the sample BBS (without bulletins a
# run in the source tree may have left) and the cron and systemd examples.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/sample-bulletin.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "GLIMVORS.*" EXCLUDE)
# The units also where systemd looks for them (under /usr or /usr/local), so
# that `systemctl enable --now glimvor@srv-bbs.timer` works once installed.
install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.service ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.timer
        DESTINATION lib/systemd/system)

set(GLIMVOR_MAINTAINER "Glimvor maintainers <maintainers@glimvor.invalid>"
    CACHE STRING "The Maintainer line of the Debian package")

set(CPACK_PACKAGE_NAME glimvor)
set(CPACK_PACKAGE_VENDOR "Glimvor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "age-distribution bulletin for a BBS")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Glimvor reads the user file of a bulletin board system, counts its users in\n"
  "ten age bands and writes the result as a framed bulletin, once with ANSI\n"
  "colours and once as plain code page 437 text, for the BBS to show its callers.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY glimvor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMVOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# glimvor_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Without dpkg-shlibdeps CPack would quietly leave Depends empty.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
include(CPack)
