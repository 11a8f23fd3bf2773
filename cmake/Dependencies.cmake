# Every system dependency is looked up here, once. A missing one stops the
# configure step with the Debian package that provides it.
find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "pkg-config is missing: install the Debian package pkg-config.")
endif()
find_package(Threads REQUIRED)

function(orvane_need_pkg target module package)
  pkg_check_modules(${target} IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} is missing: install the Debian package ${package}.")
  endif()
  add_library(orvane::${target} ALIAS PkgConfig::${target})
endfunction()

orvane_need_pkg(ssl libcrypto libssl-dev)
orvane_need_pkg(curl libcurl libcurl4-openssl-dev)
orvane_need_pkg(opus opus libopus-dev)
orvane_need_pkg(avahi avahi-client libavahi-client-dev)
orvane_need_pkg(alsa alsa libasound2-dev)
orvane_need_pkg(jack jack libjack-jackd2-dev)
orvane_need_pkg(samplerate samplerate libsamplerate0-dev)
orvane_need_pkg(zlib zlib zlib1g-dev)
orvane_need_pkg(dbus dbus-1 libdbus-1-dev)

if(ORVANE_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    find_package(GTest QUIET)
  endif()
  if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gmock)
    message(FATAL_ERROR "GoogleTest is missing: install the Debian packages libgtest-dev and libgmock-dev.")
  endif()
endif()
if(ORVANE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark is missing: install the Debian package libbenchmark-dev.")
  endif()
endif()

# JUCE core, compiled once as one static library for every target.
set(ORVANE_JUCE_MODULES /usr/share/juce/modules CACHE PATH "Folder that holds JUCE's modules")
if(NOT EXISTS ${ORVANE_JUCE_MODULES}/juce_core/juce_core.cpp)
  message(FATAL_ERROR "JUCE's core module is missing: install the Debian package juce-modules-source-data.")
endif()
add_library(orvane_juce STATIC ${ORVANE_JUCE_MODULES}/juce_core/juce_core.cpp)
target_include_directories(orvane_juce SYSTEM PUBLIC ${ORVANE_JUCE_MODULES})
target_compile_definitions(orvane_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_DONT_DECLARE_PROJECTINFO=1
  $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
target_compile_options(orvane_juce PRIVATE -w)
target_link_libraries(orvane_juce PUBLIC orvane::zlib orvane::curl Threads::Threads ${CMAKE_DL_LIBS} rt)
add_library(orvane::juce ALIAS orvane_juce)

# The desktop app's window and web view. Without them only the engine is built.
pkg_check_modules(gtk QUIET IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(webkit QUIET IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
if(gtk_FOUND AND webkit_FOUND)
  set(ORVANE_APP ON)
  add_library(orvane::gtk ALIAS PkgConfig::gtk)
  add_library(orvane::webkit ALIAS PkgConfig::webkit)
else()
  set(ORVANE_APP OFF)
  message(STATUS "The desktop app is not built: install the Debian packages libgtk-3-dev and libwebkit2gtk-4.1-dev.")
endif()
