# cmake -DREGSVR=quintera-regsvr -DMODULE=Quintera.so -DNOT_MODULE=<a shared
#       library without the entry points> -DFAILING_MODULE=<a module whose
#       registration entries fail> -DWORK=<scratch folder>
#       -P check_regsvr.cmake
# The registration command against the real component module, with stores
# in a scratch folder: what it registers and removes, what it says, and that
# every refused input leaves the store as it was.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(user "${WORK}/user/registry.ini")
set(system "${WORK}/etc/quintera/registry.ini")
set(failures "")

# run(NAME <case> ARGS <args...> [ENV <var=value...>] EXIT <status>
#     OUT <regex> [DIR <folder>] [UMASK <mask>])
function(run)
  cmake_parse_arguments(R "" "NAME;EXIT;OUT;DIR;UMASK" "ARGS;ENV" ${ARGN})
  if(NOT R_DIR)
    set(R_DIR "${WORK}")
  endif()
  set(shell "")
  if(R_UMASK)
    set(shell sh -c "umask ${R_UMASK} && exec \"$@\"" sh)
  endif()
  execute_process(
    COMMAND ${shell} ${CMAKE_COMMAND} -E env "QUINTERA_REGISTRY=${user}"
            "QUINTERA_SYSTEM_REGISTRY=${system}" ${R_ENV} ${REGSVR} ${R_ARGS}
    WORKING_DIRECTORY "${R_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(NOT rc STREQUAL R_EXIT OR NOT said MATCHES "${R_OUT}")
    set(failures "${failures}\n${R_NAME}: exit ${rc}, said: ${said}" PARENT_SCOPE)
  endif()
endfunction()

# expect(<message> <condition...>): records <message> unless the condition
# holds.
function(expect name)
  if(NOT (${ARGN}))
    set(failures "${failures}\n${name}" PARENT_SCOPE)
  endif()
endfunction()

file(REAL_PATH "${MODULE}" module)
string(REPLACE "." "\\." module_re "${module}")
string(REPLACE "." "\\." user_re "${user}")

# Registration records the module's real path, also when it is named by a
# relative path through a symbolic link.
file(CREATE_LINK "${module}" "${WORK}/link.so" SYMBOLIC)
run(NAME register ARGS link.so EXIT 0
    OUT "^quintera-regsvr: registered ${module_re} in ${user_re}\n$")
file(READ "${user}" registered)
set(server "InprocServer32]\n@=${module}\n")
string(FIND "${registered}" "${server}" at)
expect("register: no InprocServer32 entry for ${module} in:\n${registered}" at GREATER -1)
string(FIND "${registered}" "[Quintera.database\\CLSID]" at)
expect("register: no ProgID in:\n${registered}" at GREATER -1)

# Refused input: a message, a non-zero exit, the store unchanged.
file(WRITE "${WORK}/text.so" "not a library\n")
file(WRITE "${WORK}/file" "")
set(refused
  "missing|${WORK}/absent.so|1|absent\\.so: No such file or directory"
  "folder|${WORK}|1|not a regular file"
  "not-a-library|${WORK}/text.so|1|text\\.so cannot be loaded"
  "no-entry-points|${NOT_MODULE}|1|is not a component module: it has no entry point DllRegisterServer"
  "unregister-no-entry-points|/u,${NOT_MODULE}|1|is not a component module"
  "no-module|/u|2|usage: quintera-regsvr"
  "unknown-option|--force,${module}|2|unexpected argument --force"
  "two-modules|${module},${module}|2|unexpected argument")
foreach(case IN LISTS refused)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 exit)
  list(GET fields 3 said)
  string(REPLACE "," ";" args "${args}")
  run(NAME ${name} ARGS ${args} EXIT ${exit} OUT "${said}")
  file(READ "${user}" now)
  expect("${name}: the store changed" now STREQUAL registered)
endforeach()

# A store that cannot be written (its folder is a file): refused before the
# module runs, nothing created.
run(NAME unwritable ARGS ${module} ENV "QUINTERA_REGISTRY=${WORK}/file/registry.ini"
    EXIT 1 OUT "cannot write the registration store ${WORK}/file/registry\\.ini: Not a directory")
run(NAME unwritable-system ARGS --system ${module}
    ENV "QUINTERA_SYSTEM_REGISTRY=${WORK}/file/sub/registry.ini"
    EXIT 1 OUT "cannot write the registration store")

# The system-wide store: written in its own public folders, the per-user
# store left alone; removed again with /u.
# (with a umask that would keep it from other users)
run(NAME system ARGS --system ${module} UMASK 077 EXIT 0
    OUT "registered ${module_re} in ${WORK}/etc/quintera/registry\\.ini")
expect("system: no store at ${system}" EXISTS ${system})
execute_process(COMMAND stat -c %a "${WORK}/etc" "${WORK}/etc/quintera" "${system}"
                OUTPUT_VARIABLE modes)
expect("system: store not public: ${modes}" modes STREQUAL "755\n755\n644\n")
file(READ "${user}" now)
expect("system: the per-user store changed" now STREQUAL registered)
run(NAME system-unregister ARGS --system /u ${module} EXIT 0
    OUT "unregistered ${module_re} from ${WORK}/etc/quintera/registry\\.ini")
file(READ "${system}" now)
string(FIND "${now}" "${module}" at)
expect("system-unregister: entries left:\n${now}" at EQUAL -1)

# Unregistering removes every entry; with no store there is nothing to do
# and nothing is created.
run(NAME unregister ARGS -u ${module} EXIT 0
    OUT "^quintera-regsvr: unregistered ${module_re} from ${user_re}\n$")
file(READ "${user}" now)
string(FIND "${now}" "[" at)
expect("unregister: keys left:\n${now}" at EQUAL -1)
run(NAME unregister-no-store ARGS /u ${module}
    ENV "QUINTERA_REGISTRY=${WORK}/none/registry.ini" EXIT 0
    OUT "was not registered: ${WORK}/none/registry\\.ini does not exist")
expect("unregister-no-store: created a store" NOT EXISTS ${WORK}/none)

# A module whose registration fails: the status in the message, the store
# unchanged, and with --system the folders made for the store removed again.
file(READ "${user}" before)
run(NAME failing ARGS ${FAILING_MODULE} EXIT 1
    OUT "DllRegisterServer of .* failed with 0x80004005; the store ${user_re} is unchanged")
file(READ "${user}" now)
expect("failing: the store changed" now STREQUAL before)
run(NAME failing-system ARGS --system ${FAILING_MODULE}
    ENV "QUINTERA_SYSTEM_REGISTRY=${WORK}/made/a/b/registry.ini" EXIT 1
    OUT "failed with 0x80004005")
expect("failing-system: the folders made are left" NOT EXISTS ${WORK}/made)

# Help: the usage on standard output, and success.
execute_process(COMMAND ${REGSVR} --help RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect("help: exit ${rc}, stdout '${out}', stderr '${err}'"
       rc EQUAL 0 AND out MATCHES "^usage: quintera-regsvr" AND "x${err}" STREQUAL "x")

if(failures)
  message(FATAL_ERROR "quintera-regsvr:${failures}")
endif()
message(STATUS "quintera-regsvr: every case passed")
