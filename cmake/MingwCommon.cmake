# Shared by the MinGW-w64 toolchain files; QIHE_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(QIHE_MINGW_TRIPLE MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()

set(CMAKE_C_COMPILER ${QIHE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QIHE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QIHE_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QIHE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: libgcc, libstdc++ and winpthreads go inside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Windows 10 is the oldest system the program supports.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

# Libraries built for Windows outside the tree (scripts/build-windows-deps:
# PCRE2, GoogleTest) are found under these prefixes.
set(QIHE_WIN_DEPS "" CACHE STRING "Prefixes holding libraries built for this target")
list(APPEND CMAKE_FIND_ROOT_PATH ${QIHE_WIN_DEPS})

# Test programs (gtest_discover_tests, ctest) run under 64-bit Wine. 32-bit
# programs can't run on these machines' kernels, so the i686 tree only builds.
if(QIHE_MINGW_TRIPLE MATCHES "^x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
