# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (the -posix
# compilers: the default ones have no std::thread or std::mutex). Executables
# are linked fully static, so they need no DLL beside them. 32-bit programs
# can't run under these machines' Wine, so this tree is only built.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(QIHE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
