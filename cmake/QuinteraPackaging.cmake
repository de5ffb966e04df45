# Debian packages with CPack (cpack -G DEB in the build folder):
#   libquintera<soversion>  the library, the engine, the component module and
#                           quintera-regsvr; registers the module for every
#                           user on installation and removes it again before
#                           removal
#   libquintera-dev         headers, the link name, the CMake package and
#                           the pkg-config file
# Run-time dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME quintera)
set(CPACK_PACKAGE_VENDOR "Quintera developers")
set(CPACK_PACKAGE_CONTACT "Quintera developers <quintera@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "object model over an SQLite 3 database file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(_quintera_runtime libquintera${QUINTERA_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_quintera_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The shlibs file and the ldconfig trigger for libquintera.so.N.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Quintera: database and resultset over an SQLite 3 file
The C++ library libquintera, the engine library libSQLite3VB.so (SQLite 3
compiled in), the component module Quintera.so for late-bound clients,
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

# The maintainer scripts: register the installed module in the system-wide
# store, remove its registration before the files go, and remove the store
# itself when nothing else is registered there.
set(QUINTERA_PACKAGE_MODULE
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${QUINTERA_INSTALL_MODULEDIR}/Quintera.so)
set(QUINTERA_PACKAGE_REGSVR
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quintera-regsvr)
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

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Run time")
cpack_add_component(dev DISPLAY_NAME "Development" DEPENDS runtime)
