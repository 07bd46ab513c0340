# cmake -DCARRIED=<copy> -DBUILT=<program> -P carried_stripped.cmake: fails when the copy that Quillon carries
# still holds debug information or a symbol table, or is not a copy of the program as last built (its build id
# differs, or it has none to match it to the build with debug information).
foreach(file CARRIED BUILT)
  execute_process(COMMAND readelf -n -S -W ${${file}} OUTPUT_VARIABLE elf_${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf ${${file}} failed (${rc})")
  endif()
  string(REGEX MATCH "Build ID: [0-9a-f]+" id_${file} "${elf_${file}}")
endforeach()
string(REGEX MATCHALL "\\.(debug_[a-z_]+|symtab)" kept "${elf_CARRIED}")
if(kept)
  message(FATAL_ERROR "${CARRIED} is carried with ${kept}")
endif()
if(NOT id_CARRIED OR NOT id_CARRIED STREQUAL id_BUILT)
  message(FATAL_ERROR "${CARRIED} (${id_CARRIED}) is no copy of ${BUILT} (${id_BUILT})")
endif()
message(STATUS "${CARRIED}: no debug sections, ${id_CARRIED} as ${BUILT}")
