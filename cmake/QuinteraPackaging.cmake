# Debian packages with CPack (cpack -G DEB in the build folder):
#   libquintera<soversion>  the library, the engine, the component module and
#                           quintera-regsvr; registers the module for every
#                           user on installation and removes it again before
#                           removal; replaces the packages of the earlier
#                           generations
#   libquintera<soversion>-dbgsym  (.ddeb) the debug information of its
#                           binaries, found by build ID
#                           (/usr/lib/debug/.build-id/)
#   libquintera-dev         headers, the link name, the CMake package and
#                           the pkg-config file
#   quintera-cluster        (where the tools are built) quintera-node,
#                           quintera-cluster, the node's systemd template
#                           unit quintera-node@.service, their manual pages
#                           and an example of the unit's options file;
#                           with its -dbgsym package
# Run-time dependencies come from dpkg-shlibdeps. Each package carries
# /usr/share/doc/<package>/copyright (machine-readable, from
# licenses/notices.txt) and changelog.gz (from CHANGELOG.md).
# lintian accepts all three with no error and no warning
# (tests/install/run.sh --deb checks it).
set(CPACK_PACKAGE_NAME quintera)
set(CPACK_PACKAGE_VENDOR "Quintera developers")
# The project's packaging address, not a person's.
set(QUINTERA_PACKAGE_MAINTAINER "Quintera developers <packages@quintera.dev>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${QUINTERA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUINTERA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE quintera)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "object model over an SQLite 3 database file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(QUINTERA_CLUSTER_PACKAGE)
  list(APPEND CPACK_COMPONENTS_ALL cluster)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(_quintera_runtime libquintera${QUINTERA_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_quintera_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The runtime packages of the earlier ABI generations hold the engine, the
# component module and quintera-regsvr at the same paths as this one: it
# conflicts with and replaces them, so dpkg removes the older package (and
# its registration of the module) instead of refusing to overwrite its
# files.
if(QUINTERA_SOVERSION GREATER 0)
  set(_quintera_earlier "")
  math(EXPR _quintera_last "${QUINTERA_SOVERSION} - 1")
  foreach(generation RANGE 0 ${_quintera_last})
    list(APPEND _quintera_earlier libquintera${generation})
  endforeach()
  list(JOIN _quintera_earlier ", " _quintera_earlier)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS "${_quintera_earlier}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_REPLACES "${_quintera_earlier}")
endif()
# The binaries are stripped (objcopy --strip-unneeded) as they go into the
# package and their debug information goes to the -dbgsym package (which
# needs them built with it: the release preset adds -g). CPACK_STRIP_FILES
# stays off, as it would strip them before CPack can keep that.
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
# The shlibs file and the ldconfig trigger for libquintera.so.N.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Quintera: database, resultset and command over an SQLite 3 file
The C++ library libquintera, the engine library libSQLite3VB.so (SQLite 3
compiled in) and the component module Quintera.so for late-bound clients
in the private folder quintera/ of the library folder, the module
registered for every user, and the registration command quintera-regsvr.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquintera-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${_quintera_runtime} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "Quintera: development files of the C++ library
Headers under quintera/, the link name of libquintera, the CMake package
(find_package(Quintera), target Quintera::quintera) and the pkg-config
file quintera.pc.")

set(CPACK_DEBIAN_CLUSTER_PACKAGE_NAME quintera-cluster)
set(CPACK_DEBIAN_CLUSTER_PACKAGE_SECTION database)
set(CPACK_DEBIAN_CLUSTER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLUSTER_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_CLUSTER_DESCRIPTION
    "Quintera: nodes and tools of a replicated database cluster
quintera-node runs one node of a cluster (SQLite replicated with Raft over
libdqlite); the template unit quintera-node@.service runs it as a service
with its options in /etc/quintera/node-NAME.conf. quintera-cluster writes
the descriptors that scripts open in place of a database file, and shows,
adds and removes a cluster's members.")

# The maintainer scripts: register the installed module in the system-wide
# store, remove its registration before the files go, and remove the store
# itself when nothing else is registered there.
set(QUINTERA_PACKAGE_MODULE
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${QUINTERA_INSTALL_MODULEDIR}/Quintera.so)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/debian/${script}.in
                 ${PROJECT_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                  GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/install/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/postinst
    ${PROJECT_BINARY_DIR}/debian/prerm
    ${PROJECT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# copyright and changelog.gz of every package, made at configure time.
include(QuinteraNotices)
set(_quintera_deb_doc ${PROJECT_BINARY_DIR}/debian/doc)
file(MAKE_DIRECTORY ${_quintera_deb_doc})
set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quintera
Comment: SQLite is compiled into the engine library libSQLite3VB.so from
 the SQLite3 Multiple Ciphers amalgamation (sqlite3.c, sqlite3.h, which
 carry SQLite and the cipher code), with four checks of allocations added
 when the build copies it.
")
set(_licences "")
foreach(name IN LISTS QUINTERA_NOTICES)
  string(APPEND _copyright "
Files: ${QUINTERA_NOTICE_${name}_FILES}
Copyright: ${QUINTERA_NOTICE_${name}_COPYRIGHT}
License: ${QUINTERA_NOTICE_${name}_DEBIAN}
")
  list(FIND _licences "${QUINTERA_NOTICE_${name}_DEBIAN}" seen)
  if(seen EQUAL -1)
    list(APPEND _licences "${QUINTERA_NOTICE_${name}_DEBIAN}")
    set(_quintera_licence_${QUINTERA_NOTICE_${name}_DEBIAN} ${name})
  endif()
endforeach()
foreach(licence IN LISTS _licences)
  # The notice's text as the licence paragraph: each line indented by one
  # space, an empty line as " .".
  file(READ ${QUINTERA_NOTICE_${_quintera_licence_${licence}}_FILE} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REGEX REPLACE "\n" "\n " text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(APPEND _copyright "
License: ${licence}
 ${text}
")
endforeach()
file(WRITE ${_quintera_deb_doc}/copyright "${_copyright}")

# The changelog, with the commit's time for a build between releases.
find_program(QUINTERA_GZIP gzip REQUIRED)
find_program(QUINTERA_SH sh REQUIRED)
set(_changelog_date "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_changelog_date "$ENV{SOURCE_DATE_EPOCH}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
execute_process(
  COMMAND ${QUINTERA_SH} ${PROJECT_SOURCE_DIR}/cmake/install/debian/changelog.sh
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md quintera ${PROJECT_VERSION}
          ${QUINTERA_PACKAGE_MAINTAINER} ${_changelog_date}
  OUTPUT_FILE ${_quintera_deb_doc}/changelog
  RESULT_VARIABLE _changelog_status)
if(NOT _changelog_status EQUAL 0)
  message(FATAL_ERROR "cmake/install/debian/changelog.sh failed")
endif()
# gzip -n: no name or time stamp inside, so the same text gives the same file.
foreach(page changelog)
  execute_process(COMMAND ${QUINTERA_GZIP} -9nf ${_quintera_deb_doc}/${page})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/quintera-regsvr.1
               ${_quintera_deb_doc}/quintera-regsvr.1 COPYONLY)
execute_process(COMMAND ${QUINTERA_GZIP} -9nf ${_quintera_deb_doc}/quintera-regsvr.1)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} c)
  install(FILES ${_quintera_deb_doc}/copyright ${_quintera_deb_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${c}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()
install(FILES ${_quintera_deb_doc}/quintera-regsvr.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
if(QUINTERA_CLUSTER_PACKAGE)
  foreach(page tools/node/quintera-node.1 tools/cluster/quintera-cluster.1)
    get_filename_component(name ${page} NAME)
    configure_file(${PROJECT_SOURCE_DIR}/${page} ${_quintera_deb_doc}/${name}
                   COPYONLY)
    execute_process(COMMAND ${QUINTERA_GZIP} -9nf ${_quintera_deb_doc}/${name})
    install(FILES ${_quintera_deb_doc}/${name}.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cluster)
  endforeach()
endif()

# Every package rebuilt for identical bytes from identical files, the
# debug-symbol package completed (cmake/install/debian/repack.sh).
set(CPACK_QUINTERA_REPACK ${PROJECT_SOURCE_DIR}/cmake/install/debian/repack.sh)
set(CPACK_QUINTERA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/install/debian/repack.cmake)

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Run time")
cpack_add_component(dev DISPLAY_NAME "Development" DEPENDS runtime)
if(QUINTERA_CLUSTER_PACKAGE)
  cpack_add_component(cluster DISPLAY_NAME "Cluster tools")
endif()
