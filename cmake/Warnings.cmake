# Compiler warnings and sanitizers, applied to every target of the project.
add_library(kestrune_options INTERFACE)
target_compile_options(kestrune_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(KESTRUNE_WERROR)
  target_compile_options(kestrune_options INTERFACE -Werror)
endif()
if(KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                    -fno-omit-frame-pointer)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
target_compile_definitions(kestrune_options INTERFACE KESTRUNE_VERSION="${PROJECT_VERSION}")
