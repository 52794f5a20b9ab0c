# Run by CPack once the files are staged: strips the programs as Debian's own packaging does
# (the symbols no one needs, and the .comment and .note sections that only name the compiler).
find_program(ORVELLE_STRIP NAMES strip REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/* ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*)
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${ORVELLE_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
            ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
