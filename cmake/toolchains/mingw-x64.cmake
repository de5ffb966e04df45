# Cross build of the 64-bit Windows DLLs and tests with mingw-w64; tests run
# under wine64 (Debian's `wine` starts the 32-bit loader).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUINTERA_MINGW_TRIPLE x86_64-w64-mingw32)
set(QUINTERA_WINE_NAME wine64)
set(QUINTERA_WINEARCH win64)
set(QUINTERA_WIDL_TARGET --win64)
set(QUINTERA_WINE_LIBDIR x86_64-linux-gnu)
set(QUINTERA_WINE_DLLDIR x86_64-windows)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
