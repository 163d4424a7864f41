# 32-bit Windows, the product's build: MinGW-w64 i686, tests under Wine.
#   cmake --preset windows && cmake --build --preset windows -j2
set(CMAKE_SYSTEM_PROCESSOR i686)
set(UPDATE_MINGW_TRIPLET i686-w64-mingw32)
set(UPDATE_WINEARCH win32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
