# One static library per source folder. Sources are globbed so that adding a file to a
# folder needs no edit here; CONFIGURE_DEPENDS re-runs the glob on every build.
function(lumio_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(lumio_${name} STATIC ${sources})
    target_include_directories(lumio_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lumio_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(lumio_${name} INTERFACE)
    target_include_directories(lumio_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lumio_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per folder of tests/, registered test by test with CTest.
function(lumio_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} lumio_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} TIMEOUT 300
    ENVIRONMENT "LUMIO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
