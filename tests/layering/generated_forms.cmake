# cmake -DROOT=<folder> -P generated_forms.cmake: a window's generated form (ui_<name>.h, from
# <name>.ui) is included only by the window's own files (<name>.cpp, <name>.h); a pane's form
# (<name> ending in "_pane") by the files of its folder, the pane and its controller. Fails
# naming every other include below ROOT.
file(GLOB_RECURSE sources ${ROOT}/*.cpp ${ROOT}/*.h)
set(problems)
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^#include \"ui_[A-Za-z0-9_]+\\.h\"")
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(stem ${source} NAME_WE)
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"ui_([A-Za-z0-9_]+)\\.h\".*" "\\1" form "${line}")
    if(NOT EXISTS ${folder}/${form}.ui)
      list(APPEND problems "${source} includes ui_${form}.h of another folder")
    elseif(NOT stem STREQUAL form AND NOT form MATCHES "_pane$")
      list(APPEND problems "${source} includes ui_${form}.h, which only the window's own files include")
    endif()
  endforeach()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/report_problems.cmake)
report_problems(problems "generated forms are included outside their own files")
