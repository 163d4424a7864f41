# 64-bit Windows: the same program, tests and tool for x86_64, under the 64-bit
# Wine; what runs the Windows suite where 32-bit programs cannot run.
#   cmake --preset windows64 && cmake --build --preset windows64 -j2
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(UPDATE_MINGW_TRIPLET x86_64-w64-mingw32)
set(UPDATE_WINEARCH win64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
