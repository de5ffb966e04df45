# Install rules, the CMake package, the pkg-config file and the Debian
# packages (CPack). Linux only; the Windows form ships as MSI installers.
#
# Layout under the prefix (<libdir> is lib/<multiarch triplet> for the
# prefix /usr on Debian, else lib):
#   <libdir>/libquintera.so.<version>, .so.<soversion>  runtime: the C++ library
#   <libdir>/libquintera.so                             dev: the link name
#   <libdir>/quintera/libSQLite3VB.so                   runtime: the engine
#   <libdir>/quintera/Quintera.so                       runtime: the component module
#   bin/quintera-regsvr                                 runtime: registration command
#   share/man/man1/quintera-regsvr.1.gz                 runtime
#   share/doc/<package>/copyright, changelog.gz         each package
#   include/quintera/...                                dev: the public headers
#   <libdir>/cmake/Quintera/, <libdir>/pkgconfig/quintera.pc   dev
#   bin/quintera-node, bin/quintera-cluster             cluster: the tools
#   lib/systemd/system/quintera-node@.service           cluster: the node's unit
#   share/man/man1/quintera-node.1.gz, quintera-cluster.1.gz   cluster
#   share/doc/quintera-cluster/examples/node.conf.example      cluster
# (the cluster component only where libdqlite was found and the tools built)
# The engine has no SONAME and no ABI of its own that programs link to, so
# it lives in the private folder <libdir>/quintera/ with the component
# module, never in the linker's search path. The component module finds it
# in its own folder; libquintera, one folder up, finds it in the private
# folder beside its own real file (the loader's second place), so one
# engine serves both and nothing needs LD_LIBRARY_PATH or a run path.
include(CMakePackageConfigHelpers)

set(QUINTERA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quintera)
set(QUINTERA_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/quintera)

install(TARGETS quintera EXPORT QuinteraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT dev)
install(TARGETS SQLite3VB EXPORT QuinteraTargets
  LIBRARY DESTINATION ${QUINTERA_INSTALL_MODULEDIR} COMPONENT runtime)
install(TARGETS Quintera
  LIBRARY DESTINATION ${QUINTERA_INSTALL_MODULEDIR} COMPONENT runtime)
install(TARGETS quintera-regsvr
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The public headers keep their paths under include/quintera/.
foreach(header IN LISTS QUINTERA_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT dev)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/quintera/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quintera COMPONENT dev)

# The CMake package: Quintera::quintera (and Quintera::SQLite3VB, whose
# file a program may want to copy beside itself). The imported targets are
# relative to the package's own place, so the prefix can move.
install(EXPORT QuinteraTargets NAMESPACE Quintera::
  DESTINATION ${QUINTERA_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(cmake/install/QuinteraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuinteraConfig.cmake
  INSTALL_DESTINATION ${QUINTERA_INSTALL_CMAKEDIR})
# Major version 0: a minor release may change the API, so only the same
# minor version is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_quintera_compatibility SameMinorVersion)
else()
  set(_quintera_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuinteraConfigVersion.cmake
  COMPATIBILITY ${_quintera_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/QuinteraConfig.cmake
              ${PROJECT_BINARY_DIR}/QuinteraConfigVersion.cmake
  DESTINATION ${QUINTERA_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the same
# file serves every prefix the tree is installed to.
file(RELATIVE_PATH QUINTERA_PC_TO_PREFIX
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUINTERA_PC_TO_PREFIX "${QUINTERA_PC_TO_PREFIX}")
configure_file(cmake/install/quintera.pc.in ${PROJECT_BINARY_DIR}/quintera.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quintera.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The cluster tools and the node's systemd unit, where they are built.
if(TARGET quintera-node)
  set(QUINTERA_CLUSTER_PACKAGE ON)
  install(TARGETS quintera-node quintera-cluster
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cluster)
  set(QUINTERA_INSTALL_SYSTEMDUNITDIR lib/systemd/system CACHE STRING
      "Where the node's systemd unit goes, under the prefix")
  set(QUINTERA_NODE_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/quintera-node)
  configure_file(tools/node/systemd/quintera-node@.service
                 ${PROJECT_BINARY_DIR}/systemd/quintera-node@.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/systemd/quintera-node@.service
    DESTINATION ${QUINTERA_INSTALL_SYSTEMDUNITDIR} COMPONENT cluster)
  install(FILES tools/node/systemd/node.conf.example
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quintera-cluster/examples
    COMPONENT cluster)
endif()

include(QuinteraPackaging)
