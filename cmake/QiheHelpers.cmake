# qihe_library(NAME DEPS...) builds every .cpp of the calling folder into one static library.
# A system's own backend (name_posix.cpp, name_win32.cpp) is built only for that system.
# In the browser (Emscripten) a name_wasm.cpp takes the place of name_posix.cpp.
# Set QIHE_EXCLUDE before calling to leave out further files by name.
function(qihe_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(EMSCRIPTEN)
    foreach(file ${sources})
      if(file MATCHES "(.*)_wasm\\.cpp$")
        list(REMOVE_ITEM sources ${CMAKE_MATCH_1}_posix.cpp)
      endif()
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_wasm\\.cpp$")
  endif()
  foreach(file ${QIHE_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qihe_tests(DEPS...) makes one test executable per *_test.cpp in the calling folder
# (name_posix_test.cpp and name_win32_test.cpp only on their own system), each
# with the folder's support/*.cpp (support/name_posix.cpp, name_win32.cpp
# likewise) and tests/common/chinese_by_default.cpp (built once, in tests/).
# Set QIHE_TEST_LABELS before calling to label the tests (for example "threads"),
# QIHE_EXCLUDE to leave out test files by name, QIHE_TEST_DISCOVERY for further
# arguments of gtest_discover_tests (for example PROPERTIES ...).
function(qihe_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(WIN32)
    list(FILTER tests EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER tests EXCLUDE REGEX "_win32_test\\.cpp$")
  endif()
  foreach(file ${QIHE_EXCLUDE})
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(WIN32)
    list(FILTER support EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER support EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(target ${dir}_${stem})
    add_executable(${target} ${test} ${support} $<TARGET_OBJECTS:qihe_test_chinese>)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${QIHE_TEST_DISCOVERY})
  endforeach()
  # Labels go on the folder: ctest gives them to every test found in it. (A
  # list passed through gtest_discover_tests' PROPERTIES is flattened into
  # separate arguments, which left all but the first label off.)
  set_property(DIRECTORY APPEND PROPERTY LABELS ${dir} ${QIHE_TEST_LABELS})
endfunction()

# qihe_pcre2() makes the target qihe::pcre2: PCRE2's 16-bit library, from
# pkg-config on Linux, and on Windows the static build that
# scripts/build-windows-deps makes (found through QIHE_WIN_DEPS).
function(qihe_pcre2)
  if(TARGET qihe::pcre2)
    return()
  endif()
  add_library(qihe_pcre2 INTERFACE)
  add_library(qihe::pcre2 ALIAS qihe_pcre2)
  if(WIN32)
    find_path(PCRE2_INCLUDE_DIR pcre2.h REQUIRED)
    find_library(PCRE2_16_LIBRARY NAMES pcre2-16 pcre2-16-static REQUIRED)
    target_include_directories(qihe_pcre2 INTERFACE ${PCRE2_INCLUDE_DIR})
    target_link_libraries(qihe_pcre2 INTERFACE ${PCRE2_16_LIBRARY})
    target_compile_definitions(qihe_pcre2 INTERFACE PCRE2_STATIC)
  else()
    pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-16)
    target_link_libraries(qihe_pcre2 INTERFACE PkgConfig::PCRE2)
  endif()
endfunction()

# qihe_isal() makes the target qihe::isal: ISA-L (its erasure code and CRC),
# from pkg-config on Linux, and on Windows and in the browser the static build
# that scripts/build-windows-deps makes (found through QIHE_WIN_DEPS, or given
# as ISAL_INCLUDE_DIR and ISAL_LIBRARY).
#
#   qihe_isal()
#   target_link_libraries(qihe_engine PUBLIC qihe::isal)  # <isa-l/erasure_code.h>
function(qihe_isal)
  if(TARGET qihe::isal)
    return()
  endif()
  add_library(qihe_isal INTERFACE)
  add_library(qihe::isal ALIAS qihe_isal)
  if(WIN32 OR EMSCRIPTEN)
    find_path(ISAL_INCLUDE_DIR isa-l/erasure_code.h REQUIRED)
    find_library(ISAL_LIBRARY NAMES libisal.a isal REQUIRED)
    target_include_directories(qihe_isal INTERFACE ${ISAL_INCLUDE_DIR})
    target_link_libraries(qihe_isal INTERFACE ${ISAL_LIBRARY})
  else()
    # GLOBAL: the imported target is seen from every folder that links qihe::isal.
    pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET GLOBAL libisal)
    target_link_libraries(qihe_isal INTERFACE PkgConfig::ISAL)
  endif()
endfunction()
