# What `cmake --install` puts beside the program: the man page, carrying the
# build's version, and the systemd units. The Debian package (debian/) adds
# the units, docs and examples itself and compresses what Debian wants
# compressed.

configure_file(${PROJECT_SOURCE_DIR}/doc/glimvor.1 ${PROJECT_BINARY_DIR}/doc/glimvor.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/glimvor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Under the prefix by default (/usr/local/lib/systemd/system is among the
# directories systemd reads), so that `systemctl enable --now glimvor@srv-bbs.timer`
# works once installed; empty, not at all (the package's dh_installsystemd
# installs them).
set(GLIMVOR_SYSTEMD_UNITDIR lib/systemd/system CACHE STRING "Where the systemd units are installed; empty: nowhere")
if(GLIMVOR_SYSTEMD_UNITDIR)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.service ${PROJECT_SOURCE_DIR}/examples/systemd/glimvor@.timer
          DESTINATION ${GLIMVOR_SYSTEMD_UNITDIR})
endif()
