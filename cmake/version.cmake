# The version the program, its man page and its package carry: GLIMVOR_VERSION.
#
# project(VERSION) is the version; doc/changelog has an entry for it, and the
# commit that last changed doc/changelog is that release. A build from a git
# checkout past that commit is a snapshot, ordered after the release by dpkg:
#   <version>+git<YYYYMMDD>.<N>.<hash>
# the date of the checked-out commit (UTC), the number of commits since the
# release and the commit's short hash. Without git it is the version at the
# head of debian/changelog when that is a snapshot of this version (the
# package's build copy, whose entry tools/build-deb wrote), else the plain
# version (a tarball).
#
# Run as a script, `cmake -DGLIMVOR_CHANGELOG=FILE -P cmake/version.cmake`, it
# writes FILE: doc/changelog with a snapshot's own entry on top, the changelog
# of the package built from this checkout.

if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(PROJECT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  file(READ ${PROJECT_SOURCE_DIR}/CMakeLists.txt glimvor_lists)
  if(NOT glimvor_lists MATCHES "project\\(glimvor VERSION ([0-9.]+)")
    message(FATAL_ERROR "No project(glimvor VERSION ...) in ${PROJECT_SOURCE_DIR}/CMakeLists.txt")
  endif()
  set(PROJECT_VERSION ${CMAKE_MATCH_1})
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog GLIMVOR_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT GLIMVOR_CHANGELOG_HEAD MATCHES "^glimvor \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog does not start with the entry for ${PROJECT_VERSION}: ${GLIMVOR_CHANGELOG_HEAD}")
endif()

set(GLIMVOR_VERSION ${PROJECT_VERSION})
set(GLIMVOR_SNAPSHOT_COMMIT "")
set(glimvor_checkout FALSE)
find_package(Git QUIET)
if(GIT_FOUND)
  # Only a checkout of this project counts, not a tarball unpacked inside another one.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_top
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE glimvor_git_failed)
  if(NOT glimvor_git_failed AND glimvor_top)
    file(REAL_PATH ${glimvor_top} glimvor_top)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} glimvor_source)
  endif()
  if(NOT glimvor_git_failed AND glimvor_top STREQUAL glimvor_source)
    set(glimvor_checkout TRUE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%H -- doc/changelog
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_release
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    # No such commit (a shallow clone, say): every commit there counts.
    if(glimvor_release)
      set(glimvor_range ${glimvor_release}..HEAD)
    else()
      set(glimvor_range HEAD)
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count ${glimvor_range}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_since
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(glimvor_since GREATER 0)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
        ${GIT_EXECUTABLE} log -1 --date=format-local:%Y%m%d --format=%cd.%h%n%cD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_head
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REPLACE "\n" ";" glimvor_head "${glimvor_head}")
      list(GET glimvor_head 0 glimvor_date_hash)
      list(GET glimvor_head 1 GLIMVOR_SNAPSHOT_DATE)
      string(REPLACE "." ";" glimvor_parts ${glimvor_date_hash})
      list(GET glimvor_parts 0 glimvor_day)
      list(GET glimvor_parts 1 GLIMVOR_SNAPSHOT_COMMIT)
      if(glimvor_release)
        set(GLIMVOR_SNAPSHOT_NOTE "Snapshot of commit ${GLIMVOR_SNAPSHOT_COMMIT}, ${glimvor_since} commits after ${PROJECT_VERSION}.")
      else()
        set(GLIMVOR_SNAPSHOT_NOTE "Snapshot of commit ${GLIMVOR_SNAPSHOT_COMMIT}, after ${PROJECT_VERSION}.")
      endif()
      set(GLIMVOR_VERSION "${PROJECT_VERSION}+git${glimvor_day}.${glimvor_since}.${GLIMVOR_SNAPSHOT_COMMIT}")
    endif()
    # A new commit or checkout configures again, so the version follows it.
    foreach(glimvor_ref HEAD logs/HEAD)
      if(CMAKE_SCRIPT_MODE_FILE)
        break()
      endif()
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${glimvor_ref}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_ref_file
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${glimvor_ref_file}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${glimvor_ref_file})
      endif()
    endforeach()
  endif()
endif()
if(NOT glimvor_checkout AND EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog glimvor_package_head LIMIT_COUNT 1)
  string(REPLACE "." "\\." glimvor_escaped ${PROJECT_VERSION})
  if(glimvor_package_head MATCHES "^glimvor \\((${glimvor_escaped}\\+git[0-9]+\\.[0-9]+\\.[0-9a-f]+)\\) ")
    set(GLIMVOR_VERSION ${CMAKE_MATCH_1})
  endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT GLIMVOR_CHANGELOG)
    message(FATAL_ERROR "Usage: cmake -DGLIMVOR_CHANGELOG=FILE -P cmake/version.cmake")
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/doc/changelog glimvor_changelog)
  if(GLIMVOR_SNAPSHOT_COMMIT)
    file(STRINGS ${PROJECT_SOURCE_DIR}/debian/control glimvor_maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
    string(REGEX REPLACE "^Maintainer: *" "" glimvor_maintainer "${glimvor_maintainer}")
    string(PREPEND glimvor_changelog
      "glimvor (${GLIMVOR_VERSION}) UNRELEASED; urgency=medium\n\n"
      "  * ${GLIMVOR_SNAPSHOT_NOTE}\n\n"
      " -- ${glimvor_maintainer}  ${GLIMVOR_SNAPSHOT_DATE}\n\n")
  endif()
  file(WRITE ${GLIMVOR_CHANGELOG} "${glimvor_changelog}")
  message(STATUS "Glimvor version: ${GLIMVOR_VERSION}")
  return()
endif()

set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
set(GLIMVOR_VERSION ${GLIMVOR_VERSION} CACHE INTERNAL "The version the build carries")
message(STATUS "Glimvor version: ${GLIMVOR_VERSION}")
