# One static library per source folder: every .cpp of src/<name> belongs to vvd_<name>.
#
# Layering is enforced by include paths: each library exports an include root of its own that
# holds only its folder (build/include/<name>/<name> -> src/<name>). A library sees the headers of
# the libraries it links (DEPENDS) and nothing else, so a lower folder that includes a higher one
# fails to compile. Includes are written "<folder>/<file>.h" everywhere.
function(vvd_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(vvd_${name} STATIC ${sources})
    target_include_directories(vvd_${name} PUBLIC ${include_root})
    target_link_libraries(vvd_${name} PUBLIC ${ARG_DEPENDS} PRIVATE vvd_options)
  else()
    # A folder that holds headers only (or nothing yet).
    add_library(vvd_${name} INTERFACE)
    target_include_directories(vvd_${name} INTERFACE ${include_root})
    target_link_libraries(vvd_${name} INTERFACE ${ARG_DEPENDS})
  endif()
  set_property(TARGET vvd_${name} PROPERTY VVD_SOURCE_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VVD_LIBRARIES vvd_${name})
endfunction()

# One test program per tests/<folder>/*_test.cpp, so a test file compiles and runs on its own.
function(vvd_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${test_sources})
    get_filename_component(stem ${source} NAME_WE)
    set(target test_${folder}_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE vvd_test_main vvd_test_support ${ARG_DEPENDS} vvd_options GTest::gtest GTest::gmock)
    vvd_corpus_label(${source} labels)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${folder}/"
      PROPERTIES ENVIRONMENT "CORPUS_DIR_DEFAULT=${PROJECT_SOURCE_DIR}/../shared/corpus" LABELS "${labels}")
  endforeach()
endfunction()

# The label of a test program's tests: "corpus" when it reads the capture corpus (its source asks
# the test support for the corpus's root or files), so that `ctest -L corpus` runs every test of
# those programs on the corpus CORPUS_DIR names (scripts/corpus-part.sh); "self-contained" when it
# brings all its data itself. (One word each: gtest_discover_tests passes the properties on as a
# flat list.)
function(vvd_corpus_label source out)
  file(READ ${source} text)
  if(text MATCHES "Corpus(Root|Files|CaptureFiles)\\(")
    set(${out} corpus PARENT_SCOPE)
  else()
    set(${out} self-contained PARENT_SCOPE)
  endif()
endfunction()
