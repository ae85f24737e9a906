# Warnings on everywhere. NITWITZER_WERROR makes them errors: the project's
# own builds (tools/build.sh, CI) turn it on; a bare configure leaves it off,
# so that a compiler with new warnings still builds the tree.
option(NITWITZER_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wpedantic>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wshadow>)
if(NITWITZER_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
