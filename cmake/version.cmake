# The version the program, its man page and its package carry: GLIMVOR_VERSION.
#
# project(VERSION) is the version; doc/changelog has an entry for it, and the
# commit that last changed doc/changelog is that release. A build from a git
# checkout past that commit is a snapshot, ordered after the release by dpkg:
#   <version>+git<YYYYMMDD>.<N>.<hash>
# the date of the checked-out commit (UTC), the number of commits since the
# release and the commit's short hash. Without git (a tarball) it is the plain
# version.

file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog GLIMVOR_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT GLIMVOR_CHANGELOG_HEAD MATCHES "^glimvor \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog does not start with the entry for ${PROJECT_VERSION}: ${GLIMVOR_CHANGELOG_HEAD}")
endif()

set(GLIMVOR_VERSION ${PROJECT_VERSION})
set(GLIMVOR_SNAPSHOT_COMMIT "")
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
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${glimvor_ref}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE glimvor_ref_file
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${glimvor_ref_file}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${glimvor_ref_file})
      endif()
    endforeach()
  endif()
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)
# For .ci/check-deb, which looks for the package by this version.
set(GLIMVOR_VERSION ${GLIMVOR_VERSION} CACHE INTERNAL "The version the build carries")
message(STATUS "Glimvor version: ${GLIMVOR_VERSION}")
