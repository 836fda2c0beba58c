# One warning set for every target of ours.
add_library(zok_warnings INTERFACE)
target_compile_options(zok_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                              -Wold-style-cast -Wcast-align -Wformat=2)
if(ZOK_WERROR)
  target_compile_options(zok_warnings INTERFACE -Werror)
endif()
