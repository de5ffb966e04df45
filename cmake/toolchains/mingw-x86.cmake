# Cross build of the 32-bit Windows DLLs and tests with mingw-w64; tests run
# under wine in a 32-bit prefix (WINEARCH=win32).
set(CMAKE_SYSTEM_PROCESSOR X86)
set(QUINTERA_MINGW_TRIPLE i686-w64-mingw32)
set(QUINTERA_WINE_NAME wine)
set(QUINTERA_WINEARCH win32)
set(QUINTERA_WIDL_TARGET --win32)
set(QUINTERA_WINE_LIBDIR i386-linux-gnu)
set(QUINTERA_WINE_DLLDIR i386-windows)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
