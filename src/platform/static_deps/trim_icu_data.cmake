# cmake -DAR= -DOBJCOPY= -DICUPKG= -DARCHIVE= -DREMOVE= -DOUT= -P trim_icu_data.cmake
#
# ICU's common data, taken out of its static library (one object holding the
# data as one read-only block), written to OUT less the items whose names
# match a pattern of REMOVE.
get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(name "${OUT}" NAME)  # icupkg wants the package's own name: icudt72l.dat
file(REMOVE_RECURSE "${dir}/members" "${dir}/full")
file(MAKE_DIRECTORY "${dir}/members" "${dir}/full")
execute_process(COMMAND "${AR}" x "${ARCHIVE}" WORKING_DIRECTORY "${dir}/members" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB members "${dir}/members/*")
list(LENGTH members count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one object in ${ARCHIVE}, found: ${members}")
endif()
execute_process(COMMAND "${OBJCOPY}" -O binary --only-section=.rodata "${members}" "${dir}/full/${name}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${ICUPKG}" -l "${dir}/full/${name}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" items "${listing}")
file(STRINGS "${REMOVE}" patterns REGEX "^[^#]")
set(removed "")
foreach(item IN LISTS items)
  foreach(pattern IN LISTS patterns)
    if(item MATCHES "${pattern}")
      string(APPEND removed "${item}\n")
      break()
    endif()
  endforeach()
endforeach()
if(removed STREQUAL "")
  message(FATAL_ERROR "no item of ICU's data matches ${REMOVE}")
endif()
file(WRITE "${dir}/removed.txt" "${removed}")
file(REMOVE "${OUT}")
execute_process(COMMAND "${ICUPKG}" -r removed.txt "full/${name}" "${OUT}" WORKING_DIRECTORY "${dir}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${dir}/members" "${dir}/full")
