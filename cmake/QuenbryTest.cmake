# quenbry_add_test(<name> SOURCES <files...> [QT] [GTEST] [TIMEOUT <s>] [LABELS <labels...>])
#   QT:    a QtTest program, run offscreen.
#   GTEST: a GoogleTest program (gtest_main unless the sources bring a main).
# Every test links quenbry and the test support library, and finds its sample files through
# QUENBRY_TEST_DATA (the data/ folder beside its sources) and QUENBRY_SOURCE_DIR.
function(quenbry_add_test name)
  cmake_parse_arguments(T "QT;GTEST;OWN_MAIN" "TIMEOUT" "SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quenbry quenbry_test_support)
  if(T_QT)
    target_link_libraries(${name} PRIVATE Qt6::Test)
  endif()
  if(T_GTEST)
    if(T_OWN_MAIN)
      target_link_libraries(${name} PRIVATE GTest::gtest)
    else()
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENBRY_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;QUENBRY_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENBRY_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
