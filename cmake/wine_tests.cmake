# Test executables run under Wine through CMAKE_CROSSCOMPILING_EMULATOR; one add_test each, since
# discovering GoogleTest cases at build time would need the emulator too.
enable_testing()

set(TVQ_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "Wine prefix the tests run in")
if(NOT TVQ_WINEPREFIX)
  set(TVQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in" FORCE)
endif()
set(TVQ_TEST_ENVIRONMENT
    "WINEPREFIX=${TVQ_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

# add_wine_test(<name> SOURCES <files...> [LIBS <targets...>] [ARGS <arguments...>] [TIMEOUT <seconds>])
function(add_wine_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tvq_test_main)
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TVQ_TEST_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT})
endfunction()

# Runs an already defined test executable once more with other arguments.
function(add_wine_test_run name executable)
  add_test(NAME ${name} COMMAND ${executable} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TVQ_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()
