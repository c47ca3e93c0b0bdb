# What `cmake --install` puts beside the program, and the Debian package
# (`cpack -G DEB` in the build folder) that carries all of it.

set(GLIMVOR_MAINTAINER "Glimvor maintainers <maintainers@glimvor.invalid>"
    CACHE STRING "The Maintainer line of the Debian package")

# The man page carries the build's version; it and the changelog are
# installed compressed, as Debian's policy wants them (gzip -9n).
configure_file(${PROJECT_SOURCE_DIR}/doc/glimvor.1 ${PROJECT_BINARY_DIR}/doc/glimvor.1 @ONLY)

# The changelog in Debian's format: a snapshot's own entry (the commit it was
# built from) above the released ones.
file(READ ${PROJECT_SOURCE_DIR}/doc/changelog glimvor_changelog)
if(GLIMVOR_SNAPSHOT_COMMIT)
  string(PREPEND glimvor_changelog
    "glimvor (${GLIMVOR_VERSION}) UNRELEASED; urgency=medium\n\n"
    "  * ${GLIMVOR_SNAPSHOT_NOTE}\n\n"
    " -- ${GLIMVOR_MAINTAINER}  ${GLIMVOR_SNAPSHOT_DATE}\n\n")
endif()
# Written only when it changed, so that it is compressed again only then.
file(WRITE ${PROJECT_BINARY_DIR}/doc/changelog.new "${glimvor_changelog}")
configure_file(${PROJECT_BINARY_DIR}/doc/changelog.new ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)

# The machine-readable copyright file (Debian's DEP-5) from LICENSE: its
# holder line and, as the Expat licence's text, everything from "Permission".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE glimvor_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" glimvor_holder "${glimvor_license}")
set(glimvor_holder "${CMAKE_MATCH_1}")
string(FIND "${glimvor_license}" "Permission" glimvor_start)
string(SUBSTRING "${glimvor_license}" ${glimvor_start} -1 glimvor_license)
string(STRIP "${glimvor_license}" glimvor_license)
string(REPLACE "\n\n" "\n.\n" glimvor_license "${glimvor_license}")
string(REPLACE "\n" "\n " glimvor_license "${glimvor_license}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: glimvor

Files: *
Copyright: ${glimvor_holder}
License: Expat

License: Expat
 ${glimvor_license}
")

foreach(glimvor_page glimvor.1 changelog)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/doc/${glimvor_page}.gz
    COMMAND gzip -9 -n -c ${glimvor_page} > ${glimvor_page}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/doc/${glimvor_page}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/doc
    COMMENT "Compressing ${glimvor_page}")
endforeach()
add_custom_target(glimvor_compressed_docs ALL
  DEPENDS ${PROJECT_BINARY_DIR}/doc/glimvor.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/glimvor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README, the licence as Debian wants it, the changelog, the schema of
# --json, the sample BBS (without bulletins a run in the source tree may have
# left), the picture of its bulletin, its web page and the picture of that,
# and the cron and systemd examples.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        ${PROJECT_SOURCE_DIR}/doc/glimvor-census.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "GLIMVORS.*" EXCLUDE)
# The units also where systemd looks for them (under /usr or /usr/local), so
# that `systemctl enable --now glimvor@srv-bbs.timer` works once installed.
install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.service ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.timer
        DESTINATION lib/systemd/system)

set(CPACK_PACKAGE_NAME glimvor)
set(CPACK_PACKAGE_VENDOR "Glimvor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "age-distribution bulletin for a BBS")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Glimvor reads the user file of a bulletin board system, counts its users in\n"
  "ten age bands and writes the result as a framed bulletin, once with ANSI\n"
  "colours and once as plain code page 437 text, for the BBS to show its callers.")
set(CPACK_PACKAGE_VERSION ${GLIMVOR_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY glimvor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# After cpack's strip, the compilers' .comment section goes too, and the
# package gets its lintian overrides.
set(CPACK_GLIMVOR_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_GLIMVOR_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_pre_build.cmake)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMVOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What removing and upgrading do to the systemd instances a sysop enabled.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# glimvor_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Without dpkg-shlibdeps CPack would quietly leave Depends empty.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
include(CPack)
