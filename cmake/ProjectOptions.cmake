# Compiler settings shared by every target of our own.
add_library(vvd_options INTERFACE)
target_compile_options(vvd_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false positives on std::string and std::vector inlining.
  target_compile_options(vvd_options INTERFACE -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
endif()
target_compile_definitions(vvd_options INTERFACE VVD_VERSION_TEXT="${PROJECT_VERSION}"
  VVD_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} VVD_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VVD_VERSION_PATCH=${PROJECT_VERSION_PATCH})

if(VVD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
