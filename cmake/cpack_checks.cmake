# Read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(GLIMVOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(GLIMVOR_FILE file)
  if(NOT GLIMVOR_DPKG_SHLIBDEPS OR NOT GLIMVOR_FILE)
    message(FATAL_ERROR "The Debian package's Depends need dpkg-shlibdeps and file: apt-get install dpkg-dev file")
  endif()
endif()
