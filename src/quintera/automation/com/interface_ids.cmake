# Writes the resource records of the interface identities (one per dual
# interface of the IDL, "_database" as resource type _IID_DATABASE id 1)
# from the IDL, which the type description prints, so that no identity is
# typed in Quintera.rc. Each record is 20 bytes: a 32-bit length 16, then
# the identity's 16 bytes (Data1, Data2, Data3 little-endian, Data4 as
# written, here as 16-bit words, low byte first).
#
#   cmake -DIDL=Quintera.idl -DOUT=interface_ids.rc -P interface_ids.cmake
file(READ "${IDL}" idl)
# Square brackets would group list elements: the attributes lose them.
string(REPLACE "[" "(" idl "${idl}")
string(REPLACE "]" ")" idl "${idl}")
string(REGEX MATCHALL
       "uuid\\(([0-9A-Fa-f-]+)\\)[^{]*interface (_[A-Za-z0-9_]+) : IDispatch"
       found "${idl}")
if(NOT found)
  message(FATAL_ERROR "${IDL}: no dual interface found")
endif()
get_filename_component(idl_name "${IDL}" NAME)
set(rc "// Generated from ${idl_name} by interface_ids.cmake; do not edit.\n")
foreach(match IN LISTS found)
  string(REGEX REPLACE "^uuid\\(([0-9A-Fa-f-]+)\\).*$" "\\1" uuid "${match}")
  string(REGEX REPLACE "^.*interface _([A-Za-z0-9_]+) : IDispatch$" "\\1"
         name "${match}")
  string(TOUPPER "${uuid}" uuid)
  string(TOUPPER "${name}" type)
  string(SUBSTRING "${uuid}" 0 8 d1)
  string(SUBSTRING "${uuid}" 9 4 d2)
  string(SUBSTRING "${uuid}" 14 4 d3)
  string(SUBSTRING "${uuid}" 19 4 d4a)
  string(SUBSTRING "${uuid}" 24 12 d4b)
  set(d4 "${d4a}${d4b}")
  set(words "")
  foreach(at 0 4 8 12)
    string(SUBSTRING "${d4}" ${at} 2 low)
    math(EXPR high_at "${at} + 2")
    string(SUBSTRING "${d4}" ${high_at} 2 high)
    string(APPEND words ", 0x${high}${low}")
  endforeach()
  string(APPEND rc "\n// {${uuid}}\n1 _IID_${type}\nBEGIN\n"
                   "  16L, 0x${d1}L, 0x${d2}, 0x${d3}${words}\nEND\n")
endforeach()
# Rewritten only when it changes, so the resources are not rebuilt for
# nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL rc)
  file(WRITE "${OUT}" "${rc}")
endif()
