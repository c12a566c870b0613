# Test executables run under Wine through tools/run-under-wine.sh; one add_test each, since
# discovering GoogleTest cases at build time would need Wine too.
enable_testing()

# The tests run in the project's own prefix, never in one the environment names: a user's prefix
# and its server are not ours to use, wait on or stop.
set(TVQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
set(TVQ_TEST_ENVIRONMENT
    "WINEPREFIX=${TVQ_WINEPREFIX}"
    "TVQ_WINEPREFIX=${TVQ_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")
set(TVQ_RUN_UNDER_WINE bash ${PROJECT_SOURCE_DIR}/tools/run-under-wine.sh)
# Most tests end in under 5 s on a quiet 2-core machine and the slower ones in about 25 s; a hang
# costs this, not minutes (the heaviest few get more in tests/CMakeLists.txt).
set(TVQ_TEST_TIMEOUT 60)

# Every Wine test needs one Wine server kept up and primed for the whole run (tools/wine-server.sh
# says why); the fixture starts it, or adopts the one the test command started, and stops it only
# when this project started it.
add_test(NAME wine_server_start COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-server.sh start)
add_test(NAME wine_server_stop COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-server.sh stop)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server
                     ENVIRONMENT "${TVQ_TEST_ENVIRONMENT}" TIMEOUT 150)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server
                     ENVIRONMENT "${TVQ_TEST_ENVIRONMENT}" TIMEOUT 60)

# set_wine_test_properties(<test> [TIMEOUT <seconds>]): environment, timeout and the server fixture.
function(set_wine_test_properties name)
  cmake_parse_arguments(T "" "TIMEOUT" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TVQ_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TVQ_TEST_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT}
                       FIXTURES_REQUIRED wine_server)
endfunction()

# add_wine_test(<name> SOURCES <files...> [LIBS <targets...>] [ARGS <arguments...>] [TIMEOUT <seconds>])
function(add_wine_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tvq_test_main)
  add_test(NAME ${name} COMMAND ${TVQ_RUN_UNDER_WINE} $<TARGET_FILE:${name}> ${T_ARGS})
  if(T_TIMEOUT)
    set_wine_test_properties(${name} TIMEOUT ${T_TIMEOUT})
  else()
    set_wine_test_properties(${name})
  endif()
endfunction()

# Runs an already defined test executable once more with other arguments.
function(add_wine_test_run name executable)
  add_test(NAME ${name} COMMAND ${TVQ_RUN_UNDER_WINE} $<TARGET_FILE:${executable}> ${ARGN})
  set_wine_test_properties(${name})
endfunction()
