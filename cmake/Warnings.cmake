# Compiler warnings and sanitizers, applied to every target of the project.
add_library(kestrune_options INTERFACE)
# -Wundef: a preprocessor test of a name nothing defines (a build-presence macro left behind) is an error.
target_compile_options(kestrune_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wundef)
if(KESTRUNE_WERROR)
  target_compile_options(kestrune_options INTERFACE -Werror)
endif()
if(KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                    -fno-omit-frame-pointer)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
target_compile_definitions(kestrune_options INTERFACE KESTRUNE_VERSION="${PROJECT_VERSION}")
# GCC 12 reports out-of-bounds and overlapping copies inside the standard library's inlined string and vector
# code at -O3 that cannot happen (its known false positives); optimised builds stay warning-free without them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kestrune_options INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo>:-Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread>)
endif()
