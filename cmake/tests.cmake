# Unit tests: one GoogleTest program per folder of tests/. The Windows build runs
# them under Wine through the cross-compiling emulator; end-to-end tests are
# pytest files that run the real programs.
if(DORVANELLE_WINDOWS)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTEST_TARGETS gtest_main gtest gmock)
else()
  find_package(GTest REQUIRED)
  set(GTEST_TARGETS GTest::gtest_main GTest::gtest GTest::gmock)
endif()
include(GoogleTest)

# The tests' own programs are built for a short build: their files without
# the product's optimisation and with line tables only (enough for a
# backtrace); the Windows ones linked without debug data, which costs most of
# a link. The product's code they link is compiled as the product is.
function(dorvanelle_test_program target)
  target_compile_options(${target} PRIVATE -g1 $<$<NOT:$<CONFIG:Debug>>:-Og>)
  if(DORVANELLE_WINDOWS)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

file(GLOB TEST_FOLDERS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS TEST_FOLDERS)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test_win.cpp ${dir}/*_test_posix.cpp)
  dorvanelle_filter_platform(sources ${found})
  if(NOT sources)
    continue()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  # tests/support holds both the shared helpers and the support folder's own tests.
  list(FILTER helpers EXCLUDE REGEX "_test(_win|_posix)?\\.cpp$")
  dorvanelle_filter_platform(helpers ${helpers})
  set(target tests_${name})
  add_executable(${target} ${sources} ${helpers})
  dorvanelle_test_program(${target})
  dorvanelle_unity(${target} tests/${name} tests_${name})
  target_link_libraries(${target} PRIVATE agent ${GTEST_TARGETS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    DORVANELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" DORVANELLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(DORVANELLE_WINDOWS)
    # One Wine process per program: every test case in its own process would cost seconds.
    add_test(NAME win_${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/wine-unit
                                      $<TARGET_FILE:${target}>)
    set_tests_properties(win_${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endforeach()

# End-to-end tests (pytest) are registered in the Windows build: they need the exe
# and find the Linux program through DORVANELLE_LINUX_BUILD.
if(DORVANELLE_WINDOWS)
  set(DORVANELLE_LINUX_BUILD "${CMAKE_SOURCE_DIR}/build/linux" CACHE PATH "Linux build folder for end-to-end tests")
  file(GLOB_RECURSE PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/test_*.py)
  foreach(py IN LISTS PY_TESTS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${py})
    string(REGEX REPLACE "[/.]" "_" name ${rel})
    string(REGEX REPLACE "_py$" "" name ${name})
    add_test(NAME e2e_${name}
             COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${py}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(e2e_${name} PROPERTIES TIMEOUT 900 ENVIRONMENT
      "DORVANELLE_EXE=${CMAKE_BINARY_DIR}/Dorvanelle.exe;DORVANELLE_WINDOWS_BUILD=${CMAKE_BINARY_DIR};DORVANELLE_LINUX_BUILD=${DORVANELLE_LINUX_BUILD};DORVANELLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    # The Windows session of the tests is shared: files that start a resident agent
    # (whose instance mutex is session-wide) say "ctest: serial" and run one at a time.
    file(STRINGS ${py} serial_marker REGEX "ctest: serial")
    if(serial_marker)
      set_tests_properties(e2e_${name} PROPERTIES RESOURCE_LOCK wine_session)
    endif()
  endforeach()
endif()

if(NOT DORVANELLE_WINDOWS)
  find_package(benchmark QUIET)
  file(GLOB_RECURSE BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  if(benchmark_FOUND AND BENCH_SOURCES)
    # The benchmarks use the tests' loopback servers (tests/support).
    add_executable(benchmarks ${BENCH_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/loopback_net_posix.cpp)
    target_include_directories(benchmarks PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests
                                              ${CMAKE_SOURCE_DIR}/bench)
    target_link_libraries(benchmarks PRIVATE agent benchmark::benchmark benchmark::benchmark_main)
    # __FILE__ is relative in these builds (reproducible paths), so the fixtures
    # are found through the source folder given here.
    target_compile_definitions(benchmarks PRIVATE DORVANELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(benchmarks PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(DORVANELLE_SANITIZE)
      set_target_properties(benchmarks PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
endif()

if(DORVANELLE_WINDOWS)
  # The launcher that gives a Windows program its own AppData and LOCALAPPDATA
  # (used by the tests and by scripts/run).
  add_executable(winenv ${CMAKE_SOURCE_DIR}/tools/winenv/winenv_main.cpp
                        ${CMAKE_SOURCE_DIR}/base/command_line.cpp ${CMAKE_SOURCE_DIR}/base/utf.cpp)
  dorvanelle_test_program(winenv)
  target_include_directories(winenv PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(winenv PRIVATE -municode)
  set_target_properties(winenv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

  # What the long runs (scripts/soak) sample of the agent: handles, GDI and USER objects.
  add_executable(proc_counts ${CMAKE_SOURCE_DIR}/tools/soak/proc_counts_win.cpp)
  target_link_options(proc_counts PRIVATE -municode)
  set_target_properties(proc_counts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

  # The stand-in for powershell.exe of the installation tests.
  add_executable(fake_powershell ${CMAKE_SOURCE_DIR}/tests/core/helper/fake_powershell.cpp
                                 ${CMAKE_SOURCE_DIR}/base/encoding.cpp ${CMAKE_SOURCE_DIR}/base/utf.cpp)
  dorvanelle_test_program(fake_powershell)
  target_include_directories(fake_powershell PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(fake_powershell PRIVATE -municode)
  set_target_properties(fake_powershell PROPERTIES OUTPUT_NAME powershell
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake-powershell)
  if(TARGET tests_core)
    add_dependencies(tests_core fake_powershell)
  endif()

  # The support tests' stand-in for Edge: it records the arguments it was given.
  add_executable(msedge_standin ${CMAKE_SOURCE_DIR}/tests/support/browser/msedge_standin.cpp)
  dorvanelle_test_program(msedge_standin)
  target_link_options(msedge_standin PRIVATE -municode)
  set_target_properties(msedge_standin PROPERTIES OUTPUT_NAME msedge
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/browser)
  if(TARGET tests_support)
    add_dependencies(tests_support msedge_standin)
  endif()

  # Stand-in windows and message-box readers of the drop tests.
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/drop/helper/drop_helper.cpp)
    add_executable(drop_helper ${CMAKE_SOURCE_DIR}/tests/drop/helper/drop_helper.cpp)
    dorvanelle_test_program(drop_helper)
    target_link_options(drop_helper PRIVATE -municode)
    target_include_directories(drop_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(drop_helper PRIVATE gdi32 user32)
    set_target_properties(drop_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()

  # Drives the agent's window from another process in the window tests.
  add_executable(ui_helper ${CMAKE_SOURCE_DIR}/tests/ui/helper/ui_helper.cpp)
  dorvanelle_test_program(ui_helper)
  target_link_options(ui_helper PRIVATE -municode)
  target_include_directories(ui_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(ui_helper PRIVATE user32 shell32)
  set_target_properties(ui_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

if(DORVANELLE_WINDOWS)
  # Agents for the update tests: an installed one and a newer one, both
  # trusting the tests' release key (tests/fixtures/release). They link the
  # product's code with their own version, key and file properties: two links,
  # not two builds. Their versions are the tests' own, whatever the product's.
  set(TEST_UPDATE_PUBKEY "V1/h2GF51z+L/roPItI6FTcTTvdJoMPep5fJs4torMY=")
  foreach(agent IN ITEMS old:0.8.0 new:0.9.0)
    string(REPLACE ":" ";" agent ${agent})
    list(GET agent 0 role)
    list(GET agent 1 v)
    set(identity ${CMAKE_BINARY_DIR}/generated/identity-${v}.cpp)
    dorvanelle_identity(${identity} ${v} ${TEST_UPDATE_PUBKEY})
    dorvanelle_resources(resources ${CMAKE_BINARY_DIR}/generated/resources-${v} ${v})
    add_executable(update-agent-${role} ${CMAKE_SOURCE_DIR}/app/main.cpp ${identity} ${resources})
    dorvanelle_test_program(update-agent-${role})
    target_link_libraries(update-agent-${role} PRIVATE agent)
    target_link_options(update-agent-${role} PRIVATE -mwindows)
    set_target_properties(update-agent-${role} PROPERTIES OUTPUT_NAME Dorvanelle
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/update-agents/${v})
  endforeach()
  add_executable(exit_at_once ${CMAKE_SOURCE_DIR}/tests/update/helper/exit_at_once.cpp)
  dorvanelle_test_program(exit_at_once)
  set_target_properties(exit_at_once PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
