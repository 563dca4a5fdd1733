# One static library per source folder: every .cpp in the folder belongs to it.
function(filovane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources MATCHES "\\.cpp")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per source file in a tests folder, each registered with CTest
# under "<prefix>.<file name>".
function(filovane_tests prefix)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${prefix}_${base})
    add_executable(${target} ${src})
    # Only the window's tests link the window, so a broken window never blocks the others.
    if(base MATCHES "^Finestra")
      target_link_libraries(${target} PRIVATE filovane_app)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    # ThreadSanitizer loses the main thread's locks after Qt's vfork-style child start.
    if(FILOVANE_TSAN)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/CloneTSan.cpp)
      target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
    endif()
    # A program whose every test was skipped shows as skipped, never as passed.
    add_test(NAME ${prefix}.${base} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/esegui-test $<TARGET_FILE:${target}>)
    set_tests_properties(${prefix}.${base} PROPERTIES LABELS "${ARG_LABEL}" SKIP_RETURN_CODE 77
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FILOVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};FILOVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# One libFuzzer harness: `name` built from `source`, linked with DEPS. The
# libraries it reaches are instrumented by the FILOVANE_FUZZ build's flags.
function(filovane_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
