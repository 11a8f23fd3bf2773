# Project-wide flags. Included before any target, JUCE's included, so that
# sanitizer and fuzzer builds instrument every line they run.

set(ORVANE_WARNINGS -Wall -Wextra)
set(ORVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++.")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE)
  add_compile_options(${ORVANE_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
