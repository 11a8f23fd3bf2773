# Project-wide flags. Included before any target, JUCE's included, so that
# sanitizer and fuzzer builds instrument every line they run.

set(ORVANE_WARNINGS -Wall -Wextra)
set(ORVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++.")
  endif()
  # The sanitizer build's flags: undefined behaviour ends a run as a crash
  # does, whatever UBSAN_OPTIONS says.
  add_compile_options(-fsanitize=fuzzer-no-link ${ORVANE_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE)
  add_compile_options(${ORVANE_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# Several pkg-config packages (JACK, Avahi) add _REENTRANT; defining it for
# every target keeps the test programs' precompiled header valid for all.
add_compile_definitions(_REENTRANT)

# Frame pointers keep the stall watchdog's stack samples whole in every build.
add_compile_options(-fno-omit-frame-pointer)

# The linker g++ runs (-fuse-ld=): lld links the large sanitizer programs
# several times faster than the default ld.bfd. Empty keeps the default.
set(ORVANE_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld, gold), or empty for the compiler's default")
if(ORVANE_LINKER)
  add_link_options(-fuse-ld=${ORVANE_LINKER})
endif()
