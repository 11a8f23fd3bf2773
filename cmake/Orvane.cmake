# Project-wide flags and the helpers that every folder uses.

# orvane_library(<name> [UNITY] [DEPS <targets>...] [EXCLUDE <regex>...])
# One static library per subsystem folder, made from every .cpp in that folder
# (subfolders included, except the paths an EXCLUDE pattern matches). A folder
# without sources yet is an interface library.
# UNITY: the folder's sources compile as a few unity files when ORVANE_UNITY
# is on (about half the compile time of a fresh build).
function(orvane_library name)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Program entry points (main.cpp) belong to executables, not to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(target orvane_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(ARG_UNITY AND ORVANE_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(orvane::${name} ALIAS ${target})
endfunction()

# orvane_tests(<subsystem> LIBS <targets>...)
# Every <topic>_test.cpp in the calling folder is one unit-test program and
# every <topic>_itest.cpp one integration-test program (processes, sockets,
# services). Each runs through ctest with its label.
function(orvane_tests subsystem)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB integration CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_itest.cpp)
  foreach(kind unit integration)
    foreach(file IN LISTS ${kind})
      get_filename_component(topic ${file} NAME_WE)
      set(target ${subsystem}_${topic})
      add_executable(${target} ${file})
      target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} orvane_testsupport GTest::gmock GTest::gtest_main)
      target_precompile_headers(${target} REUSE_FROM orvane_test_pch)
      add_test(NAME ${target} COMMAND ${target})
      set_tests_properties(${target} PROPERTIES LABELS "${kind};${subsystem}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endforeach()
  endforeach()
endfunction()
