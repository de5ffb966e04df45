# Shared part of the mingw-w64 toolchain files. The including file sets
# QUINTERA_MINGW_TRIPLE, QUINTERA_WINE_NAME (the Wine loader that runs this
# architecture's programs), QUINTERA_WINEARCH and QUINTERA_WIDL_TARGET.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The -posix compilers: the -win32 ones have no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${QUINTERA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUINTERA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUINTERA_MINGW_TRIPLE}-windres)
# CMake derives no binutils prefix from the -posix compiler names.
set(CMAKE_OBJCOPY ${QUINTERA_MINGW_TRIPLE}-objcopy CACHE FILEPATH "objcopy")
set(CMAKE_STRIP ${QUINTERA_MINGW_TRIPLE}-strip CACHE FILEPATH "strip")

set(CMAKE_FIND_ROOT_PATH /usr/${QUINTERA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C, C++ and pthread runtimes: the DLLs and test programs import
# nothing but system DLLs, so nothing else must be shipped beside them.
set(_quintera_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_quintera_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_quintera_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_quintera_static}")

# Type library tools: widl with Wine's IDL files (oaidl.idl, ...) and the
# folder holding this architecture's stdole2.tlb, which the IDL imports.
find_program(QUINTERA_WIDL NAMES ${QUINTERA_MINGW_TRIPLE}-widl widl)
set(QUINTERA_WIDL_FLAGS ${QUINTERA_WIDL_TARGET}
    -I/usr/include/wine/wine/windows
    -L/usr/lib/${QUINTERA_WINE_LIBDIR}/wine/${QUINTERA_WINE_DLLDIR})

# Test programs run under Wine, in a prefix of their own per build folder
# and architecture (created on the first run, about 10 s). Mono and Gecko
# are not wanted, so their install prompts are switched off.
find_program(QUINTERA_WINE NAMES ${QUINTERA_WINE_NAME}
             HINTS /usr/lib/wine /usr/bin NO_CACHE)
if(NOT QUINTERA_WINE)
  set(QUINTERA_WINE ${QUINTERA_WINE_NAME})
endif()
set(QUINTERA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${QUINTERA_WINEPREFIX} WINEARCH=${QUINTERA_WINEARCH}
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${QUINTERA_WINE})
