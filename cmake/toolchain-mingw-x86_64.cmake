# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the -posix
# compilers: the default ones have no std::thread or std::mutex). Executables
# are linked fully static, so they need no DLL beside them. Test programs run
# under Wine through cmake/wine-run.sh.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
set(QIHE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
