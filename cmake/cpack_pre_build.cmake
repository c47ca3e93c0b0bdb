# Run by cpack on the files it is about to package, after its own strip: the
# compilers' version strings in .comment are of no use in an installed
# program, and lintian's overrides belong to the package alone.
file(GLOB_RECURSE glimvor_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/glimvor")
if(NOT glimvor_programs)
  message(FATAL_ERROR "No bin/glimvor under ${CPACK_TEMPORARY_INSTALL_DIRECTORY} to strip")
endif()
foreach(glimvor_program IN LISTS glimvor_programs)
  execute_process(COMMAND ${CPACK_GLIMVOR_OBJCOPY} --remove-section=.comment --remove-section=.note ${glimvor_program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(glimvor_overrides "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY ${glimvor_overrides})
file(COPY_FILE ${CPACK_GLIMVOR_LINTIAN_OVERRIDES} ${glimvor_overrides}/glimvor)
