# Project-wide flags and the helpers that every folder uses.

# orvane_library(<name> [UNITY] [FLAT] [DEPS <targets>...] [EXCLUDE <regex>...])
# One static library per subsystem folder, made from every .cpp in that folder
# (subfolders included, except the paths an EXCLUDE pattern matches; with
# FLAT, none: a folder whose subfolders are libraries of their own, its
# rooms). A folder without sources yet is an interface library.
# UNITY: the folder's sources compile as a few unity files when ORVANE_UNITY
# is on (about half the compile time of a fresh build).
# Dependencies point strictly downward, and CMake checks them here: each
# orvane:: library in DEPS must be defined already (a lower folder, or a room
# added before this one), so no two libraries can need each other; and every
# #include "<folder>/..." of the folder's files must name this library's
# folder or one that DEPS reach, directly or through their own DEPS.
function(orvane_library name)
  cmake_parse_arguments(ARG "UNITY;FLAT" "" "DEPS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    file(GLOB headers ${dir}/*.h)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    file(GLOB_RECURSE headers ${dir}/*.h)
  endif()
  # Program entry points (main.cpp) belong to executables, not to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
    list(FILTER headers EXCLUDE REGEX "${pattern}")
  endforeach()
  set(target orvane_${name})
  orvane_check_dependencies(${target} "${ARG_DEPS}" "${sources};${headers}")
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

# The checks of orvane_library's dependencies (see there). Each library
# leaves its folder and the libraries it reaches as global properties.
function(orvane_check_dependencies target deps files)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(reach ${target})
  foreach(dep IN LISTS deps)
    if(NOT dep MATCHES "^orvane::")
      continue()
    endif()
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${folder} links ${dep}, which is not defined before it: "
        "a library may only link the folders and rooms below it.")
    endif()
    string(REPLACE "orvane::" "orvane_" lower ${dep})
    get_property(below GLOBAL PROPERTY ORVANE_REACH_${lower})
    list(APPEND reach ${below})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY ORVANE_REACH_${target} ${reach})
  set_property(GLOBAL PROPERTY ORVANE_FOLDER_${folder} ${target})
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)/[^/\"]+\".*" "\\1" included "${line}")
      # The library of the innermost folder that has one: a room's, or its
      # top folder's.
      set(owner "")
      while(NOT "${included}" STREQUAL "" AND "${owner}" STREQUAL "")
        get_property(owner GLOBAL PROPERTY ORVANE_FOLDER_${included})
        if("${owner}" STREQUAL "" AND included MATCHES "/")
          string(REGEX REPLACE "/[^/]*$" "" included "${included}")
        elseif("${owner}" STREQUAL "")
          set(included "")
        endif()
      endwhile()
      if(NOT "${owner}" STREQUAL "" AND NOT owner IN_LIST reach)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${shown} includes ${included}/, whose library ${owner} is not among "
          "${folder}'s dependencies (DEPS): declare it, if it lies below, or move the code.")
      endif()
    endforeach()
  endforeach()
endfunction()

# orvane_tests(<subsystem> LIBS <targets>... [TIMEOUT <seconds>])
# Every <topic>_test.cpp in the calling folder holds unit tests and every
# <topic>_itest.cpp integration tests (processes, sockets, services). All of a
# folder's files make one program, <subsystem>_tests, linked once; each file
# stays one ctest test, <subsystem>_<topic>, that runs that file's tests in a
# process of their own, with its label. <subsystem>_<topic> is also a build
# target that builds the program, and takes dependencies the file's tests need.
function(orvane_tests subsystem)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB integration CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_itest.cpp)
  if(NOT unit AND NOT integration)
    return()
  endif()
  set(program ${subsystem}_tests)
  add_executable(${program} ${unit} ${integration})
  target_compile_options(${program} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS} orvane_testsupport orvane_test_main GTest::gmock GTest::gtest)
  target_precompile_headers(${program} REUSE_FROM orvane_test_pch)
  # Unity files here too: most of a test file's compile time is the code of
  # the templates it instantiates, which one unity file makes once.
  if(ORVANE_UNITY)
    set_target_properties(${program} PROPERTIES UNITY_BUILD ON)
    # A fixture in a file's anonymous namespace is no fault when that file is
    # included in a unity file.
    target_compile_options(${program} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Integration tests take longest: ctest starts them first (higher cost),
  # so that none is left running alone at the end.
  set(cost_unit 1)
  set(cost_integration 10)
  foreach(kind unit integration)
    foreach(file IN LISTS ${kind})
      get_filename_component(topic ${file} NAME_WE)
      get_filename_component(name ${file} NAME)
      set(target ${subsystem}_${topic})
      add_custom_target(${target})
      add_dependencies(${target} ${program})
      add_test(NAME ${target} COMMAND ${program} --file=${name})
      set_tests_properties(${target} PROPERTIES LABELS "${kind};${subsystem}" TIMEOUT ${ARG_TIMEOUT} COST ${cost_${kind}}
        ENVIRONMENT "ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endforeach()
  endforeach()
endfunction()
