# quenbry_add_test(<name> SOURCES <files...> LINK <libraries...> [QT] [GTEST] [OWN_MAIN] [TIMEOUT <s>]
#                  [COST <s>] [LABELS <labels...>] [ARGS <arguments...>])
#   LINK:  what the test is about: quenbry_core for a core test (it runs on Windows too),
#          quenbry_platform and/or quenbry_qt for the Linux edge. quenbry_test_files is always linked.
#   QT:    a QtTest program, run offscreen (with moc, for its Q_OBJECT classes).
#   GTEST: a GoogleTest program (gtest_main unless OWN_MAIN).
#   ARGS:  the test's command-line arguments (e.g. a --gtest_filter for one of its suites).
#   COST:  about how many seconds a long test runs: in a tree whose tests have not run yet, ctest
#          starts the long ones first rather than last (after a run it orders by its own measure).
# Every test finds its sample files through QUENBRY_TEST_DATA (the data/ folder beside its
# sources) and QUENBRY_SOURCE_DIR.
function(quenbry_add_test name)
  cmake_parse_arguments(T "QT;GTEST;OWN_MAIN" "TIMEOUT;COST" "SOURCES;LABELS;LINK;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LINK} quenbry_test_files)
  if(T_QT)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(T_GTEST AND NOT T_QT)
    # The precompiled headers of its kind: built against Qt when it links the test servers or the
    # Qt window (tests/CMakeLists.txt).
    set(pch quenbry_test_pch)
    if(quenbry_test_servers IN_LIST T_LINK OR quenbry_qt IN_LIST T_LINK)
      set(pch quenbry_test_pch_qt)
    endif()
    target_precompile_headers(${name} REUSE_FROM ${pch})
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
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(WIN32)
    # Under Wine the sample files are reached through drive Z:, which maps the Linux root.
    set(data_dir "Z:${CMAKE_CURRENT_SOURCE_DIR}/data")
  else()
    set(data_dir "${CMAKE_CURRENT_SOURCE_DIR}/data")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENBRY_TEST_DATA=${data_dir};QUENBRY_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENBRY_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# quenbry_add_x11_test(<name> <target> [arguments...])
#   Runs the QtTest program <target> once more on a virtual X display of its own (Xvfb, the xcb
#   platform), for what offscreen cannot show: the screen's pixels, the selection clipboard.
function(quenbry_add_x11_test name target)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/on-xvfb.sh $<TARGET_FILE:${target}> ${ARGN})
  get_test_property(${target} TIMEOUT timeout)
  get_test_property(${target} LABELS labels)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QUENBRY_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;QUENBRY_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENBRY_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
