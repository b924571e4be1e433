# Adds each listed folder that has a CMakeLists.txt, so later layers can
# arrive one at a time.
function(lumo_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# The standard library headers that nearly every file includes, plus any
# given, parsed once per target instead of once per file: parsing them is
# about half of a file's compile time.
function(lumo_precompile_common target)
  target_precompile_headers(${target} PRIVATE
    <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <set> <sstream> <string> <thread> <unordered_map> <utility> <vector> ${ARGN})
endfunction()

# lumo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest binary; each test case becomes a ctest test. Every test runs
# with HOME pointed at a fresh folder under the build tree. In a folder that
# placed the resource packs (lumo_place_resources) the binary depends on them.
function(lumo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumo_testmain lumo_testsupport GTest::gtest GTest::gmock)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
  endif()
  # A header parsed once pays only where several files share it.
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 1)
    lumo_precompile_common(${name} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "LUMO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};LUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# lumo_add_bench(NAME SOURCES ... LIBS ...)
function(lumo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
  endif()
endfunction()

# lumo_add_library(NAME DEPS dep...)
# A static library of every .cpp in the current folder (an interface library
# while the folder holds only headers). Includes are rooted at src/; which of
# them a library may use is checked by lumo_check_layers (cmake/CheckLayers.cmake).
function(lumo_add_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/outside)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    lumo_precompile_common(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/outside)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
  add_dependencies(${name} lumo_check_layers)
endfunction()

# lumo_add_tests_in_folder(PREFIX [PER_FILE] LIBS lib...)
# One test binary for all *Test.cpp in the current folder, named PREFIX_tests:
# linking is a large share of a cold build on a small machine. PER_FILE makes
# one binary per file instead, for folders whose files each set up their own
# Qt application. ctest runs every test case in a process of its own either way.
function(lumo_add_tests_in_folder prefix)
  cmake_parse_arguments(F "PER_FILE" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT F_PER_FILE)
    if(tests)
      if(F_TIMEOUT)
        lumo_add_test(${prefix}_tests SOURCES ${tests} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT})
      else()
        lumo_add_test(${prefix}_tests SOURCES ${tests} LIBS ${F_LIBS})
      endif()
    endif()
    return()
  endif()
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    if(F_TIMEOUT)
      lumo_add_test(${prefix}_${stem} SOURCES ${test} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT})
    else()
      lumo_add_test(${prefix}_${stem} SOURCES ${test} LIBS ${F_LIBS})
    endif()
  endforeach()
endfunction()

# lumo_add_benches_in_folder(PREFIX LIBS lib...)
# One benchmark binary per *Bench.cpp in the current folder.
function(lumo_add_benches_in_folder prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
  foreach(bench IN LISTS benches)
    get_filename_component(stem ${bench} NAME_WE)
    lumo_add_bench(${prefix}_${stem} SOURCES ${bench} LIBS ${F_LIBS})
  endforeach()
endfunction()
