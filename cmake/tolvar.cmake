# Shared build helpers. Every C++ target gets the same warnings and the repository root
# as its include root, so headers are named by folder: #include "core/value.h".

set(TOLVAR_WARNINGS -Wall -Wextra)

function(tolvar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TOLVAR_WARNINGS}>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# A Python extension module, written to build/python/<name>.<abi>.so.
function(tolvar_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  pybind11_add_module(${name}_module MODULE ${ARG_SOURCES})
  set_target_properties(${name}_module PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${TOLVAR_PYTHON_DIR}")
  target_compile_options(${name}_module PRIVATE ${TOLVAR_WARNINGS})
  target_link_libraries(${name}_module PRIVATE ${ARG_LIBS})
endfunction()

# A native command line, written to build/bin/<name>.
function(tolvar_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_exe ${ARG_SOURCES})
  set_target_properties(${name}_exe PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY "${TOLVAR_BIN_DIR}")
  target_compile_options(${name}_exe PRIVATE ${TOLVAR_WARNINGS})
  target_link_libraries(${name}_exe PRIVATE ${ARG_LIBS})
endfunction()

# A GoogleTest binary registered with CTest as one test.
function(tolvar_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOLVAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "TOLVAR_PYTHON=${Python_EXECUTABLE};TOLVAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOLVAR_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Every tests/<folder>/test_*.py runs as one CTest test under the target interpreter,
# with the built modules (and the stand-ins for outside modules) importable.
function(tolvar_python_tests folder)
  file(GLOB scripts CONFIGURE_DEPENDS "${folder}/test_*.py")
  get_filename_component(group "${folder}" NAME)
  foreach(script ${scripts})
    get_filename_component(stem "${script}" NAME_WE)
    add_test(NAME py.${group}.${stem}
      COMMAND "${Python_EXECUTABLE}" -m unittest -v ${stem}
      WORKING_DIRECTORY "${folder}")
    set_tests_properties(py.${group}.${stem} PROPERTIES ENVIRONMENT
      "PYTHONPATH=${TOLVAR_PYTHON_DIR};PYTHONDONTWRITEBYTECODE=1;TOLVAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOLVAR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
