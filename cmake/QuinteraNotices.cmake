# The licence notices shipped with the binaries, read from
# licenses/notices.txt (one line per notice; see that file).
#
# Defines QUINTERA_NOTICES, the notice names in the file's order, and for
# each NAME: QUINTERA_NOTICE_<NAME>_FILE (absolute path), _SPDX, _DEBIAN,
# _COPYRIGHT and _FILES. Shipped beside the DLLs and in the zips as
# LICENSE-<NAME>.txt; the Debian packages carry them in their copyright file.
set(_quintera_notices_list ${PROJECT_SOURCE_DIR}/licenses/notices.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_quintera_notices_list})
file(STRINGS ${_quintera_notices_list} _quintera_notice_lines REGEX "^[^#].*[|]")
set(QUINTERA_NOTICES "")
foreach(line IN LISTS _quintera_notice_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 6)
    message(FATAL_ERROR "licenses/notices.txt: 6 fields expected in '${line}'")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 file)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
    message(FATAL_ERROR "licenses/notices.txt: ${file} does not exist")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${file})
  list(APPEND QUINTERA_NOTICES ${name})
  set(QUINTERA_NOTICE_${name}_FILE ${PROJECT_SOURCE_DIR}/${file})
  list(GET fields 2 QUINTERA_NOTICE_${name}_SPDX)
  list(GET fields 3 QUINTERA_NOTICE_${name}_DEBIAN)
  list(GET fields 4 QUINTERA_NOTICE_${name}_COPYRIGHT)
  list(GET fields 5 QUINTERA_NOTICE_${name}_FILES)
endforeach()
