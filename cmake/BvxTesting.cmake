# bvx_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#              [ENV <VAR=value...>] [TIMEOUT <seconds>] [QT])
# Builds one test binary into build/tests and registers it with ctest.
# QT tests run on the offscreen platform.
find_package(GTest REQUIRED)

# Sanitizer builds run several times slower: their test time-outs are the
# normal ones times this factor.
set(BVX_TEST_TIMEOUT_FACTOR 1 CACHE STRING "Factor applied to every test's time-out")

function(bvx_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} bvx_testsupport)
  if(NOT T_QT)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "BVX_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "BVX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox"
          "QT_LOGGING_RULES=qt.qpa.*=false" ${T_ENV})
  # No test reaches the session bus of the desktop that runs it (its balloons
  # would pop up there), nor has one started on demand for the display
  # (dbus-launch, slow and left behind): tests that need a bus start their own
  # and name it.
  list(INSERT env 0 "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${BVX_TEST_TIMEOUT_FACTOR}")
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                       LABELS "${T_LABELS}")
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY BVX_TSAN_TESTS ${T_NAME})
  endif()
  if(NOT "nosan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY BVX_SAN_TESTS ${T_NAME})
  endif()
endfunction()

# Label "tsan": the test also runs in the ThreadSanitizer build, whose
# target bvx_tsan_tests builds just those binaries.
# Label "nosan": the test is left out of the sanitizer builds' runs; the
# target bvx_san_tests builds every other test (and what they run).
function(bvx_finish_tests)
  foreach(kind tsan san)
    string(TOUPPER ${kind} upper)
    get_property(tests GLOBAL PROPERTY BVX_${upper}_TESTS)
    add_custom_target(bvx_${kind}_tests)
    if(tests)
      add_dependencies(bvx_${kind}_tests ${tests})
    endif()
  endforeach()
endfunction()
