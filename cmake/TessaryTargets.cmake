# Helpers that give every library, test and benchmark of the project the same
# compile settings, so that one precompiled header serves them all.

set(TESSARY_COMPILE_DEFINITIONS
    QT_NO_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH)
set(TESSARY_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Runs a test command under an X server of its own (1920x1080, 24 bits), so
# that tests needing a real X server run side by side.
set(TESSARY_XVFB_RUN bash ${CMAKE_SOURCE_DIR}/tests/support/xvfb-test.sh)

# One object library carries the precompiled Qt headers; every other target
# reuses it.
add_library(tessary_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(tessary_pch PUBLIC Qt6::Core)
target_compile_definitions(tessary_pch PUBLIC ${TESSARY_COMPILE_DEFINITIONS})
target_compile_options(tessary_pch PRIVATE ${TESSARY_WARNINGS})
target_precompile_headers(tessary_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tessary_pch.h)

# Test code itself needs no optimisation (what it tests is in the libraries,
# which keep the build type's level, as do the program and the benchmarks):
# -Og compiles a test file in about two thirds of the time -O2 takes, keeps
# the precompiled header valid (it still defines __OPTIMIZE__) and leaves
# backtraces readable. Empty keeps the build type's level for tests too.
set(TESSARY_TEST_OPTIMIZATION "-Og" CACHE STRING
    "Optimisation flag for code below tests/ in optimised builds (empty: the build type's own)")

function(_tessary_common target)
    target_compile_definitions(${target} PRIVATE ${TESSARY_COMPILE_DEFINITIONS})
    target_compile_options(${target} PRIVATE ${TESSARY_WARNINGS})
    # Tests reuse the larger header that adds Qt Test (see tessary_add_test).
    get_target_property(_tessary_test ${target} TESSARY_TEST_TARGET)
    if(_tessary_test AND TARGET tessary_test_pch)
        target_precompile_headers(${target} REUSE_FROM tessary_test_pch)
    else()
        target_precompile_headers(${target} REUSE_FROM tessary_pch)
    endif()
endfunction()

# A test includes its own moc output, so the target's moc unit holds nothing;
# compiled with the precompiled header it still costs seconds, so it goes
# without it.
# The precompiled header of the tests: the shared one plus Qt Test. It is
# compiled with the tests' own settings (optimisation level, and QT_GUI_LIB
# and QT_NETWORK_LIB, which Qt Test's headers look at), which every target
# linking tessary_testsupport shares.
function(_tessary_add_test_pch)
    add_library(tessary_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(tessary_test_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Network Qt6::Test)
    target_compile_definitions(tessary_test_pch PUBLIC ${TESSARY_COMPILE_DEFINITIONS})
    target_compile_options(tessary_test_pch PRIVATE ${TESSARY_WARNINGS})
    _tessary_test_optimization(tessary_test_pch)
    target_precompile_headers(tessary_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tessary_test_pch.h)
endfunction()

function(_tessary_test_optimization target)
    if(TESSARY_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${TESSARY_TEST_OPTIMIZATION}>)
    endif()
endfunction()

# Marks a target below tests/ that links tessary_testsupport: it compiles like
# a test (optimisation level, the tests' precompiled header).
function(_tessary_test_target target)
    set_target_properties(${target} PROPERTIES TESSARY_TEST_TARGET ON)
    _tessary_test_optimization(${target})
endfunction()

function(_tessary_light_moc_unit target)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The program reads workbooks through its helper "tessary-workbook-reader",
# which it finds beside itself; tests and benchmarks get a copy beside them
# (native/spatial/excel/reader), built before they run.
function(_tessary_workbook_reader target)
    if(TARGET tessary-workbook-reader)
        add_dependencies(${target} tessary-workbook-reader)
    endif()
endfunction()

# tessary_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of native code. Its folder is its public include root's
# child: code includes "<area>/<file>.h" relative to native/.
function(tessary_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/native)
    target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    _tessary_common(${name})
    if(TESSARY_UNITY_BUILD)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
endfunction()

# Every test carries its folder below tests/ as a label (for example
# "native/spatial/document"), and each folder gets a target "check-<folder>"
# ("check-native-spatial-document") that builds only that folder's tests and
# what they link, then runs them: the quick loop while working on one area.
function(_tessary_test_area test executable out_area)
    file(RELATIVE_PATH _area ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "-" _check "check-${_area}")
    if(NOT TARGET ${_check})
        add_custom_target(${_check}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${CMAKE_CTEST_COMMAND} --output-on-failure -L "^${_area}$"
            WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
            USES_TERMINAL
            VERBATIM)
    endif()
    add_dependencies(${_check} ${executable})
    set(${out_area} ${_area} PARENT_SCOPE)
endfunction()

# tessary_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [XVFB]
#                  [FUNCTIONS ...])
# A Qt Test executable registered with CTest. Tests run offscreen unless XVFB
# is given, in which case each runs under an X server of its own. FUNCTIONS
# names the test functions this entry runs (all by default); a long suite
# registers the rest as further entries with tessary_add_test_part.
function(tessary_add_test name)
    cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;FUNCTIONS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    target_link_libraries(${name} PRIVATE Qt6::Test tessary_testsupport ${ARG_LIBS})
    _tessary_test_target(${name})
    _tessary_common(${name})
    _tessary_light_moc_unit(${name})
    if(ARG_XVFB)
        add_test(NAME ${name} COMMAND ${TESSARY_XVFB_RUN} $<TARGET_FILE:${name}> ${ARG_FUNCTIONS})
        set(_platform "QT_QPA_PLATFORM=xcb")
    else()
        add_test(NAME ${name} COMMAND ${name} ${ARG_FUNCTIONS})
        set(_platform "QT_QPA_PLATFORM=offscreen")
    endif()
    # Ten minutes: the long suites take several on a loaded two-core machine.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # Qt Test stops any one test function after five minutes of its own,
    # short of the time the whole test is given: a long function on a loaded
    # machine may use all but the last half minute of it. A test's own
    # setting comes later in the list and wins.
    math(EXPR _function_ms "(${ARG_TIMEOUT} - 30) * 1000")
    _tessary_test_area(${name} ${name} _area)
    _tessary_workbook_reader(${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${_platform};QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8;QTEST_FUNCTION_TIMEOUT=${_function_ms};${ARG_ENVIRONMENT}"
        LABELS "${ARG_LABELS};${_area}"
        TIMEOUT ${ARG_TIMEOUT})
    if(ARG_XVFB)
        # Its X server draws what the test's windows show: two busy processes,
        # two of CTest's slots, so that the program tests running side by
        # side do not crowd out each other's time limits.
        set_tests_properties(${name} PROPERTIES PROCESSORS 2)
    endif()
endfunction()

# tessary_add_test_part(<test> <part> FUNCTIONS ...)
# Registers the test functions named of the offscreen test <test>'s
# executable as a CTest entry of their own, <test>_<part>, with <test>'s
# environment, labels and time limit, so that the parts of a long suite run
# side by side and each stays well inside its limit on a loaded machine.
function(tessary_add_test_part test part)
    cmake_parse_arguments(ARG "" "" "FUNCTIONS" ${ARGN})
    add_test(NAME ${test}_${part} COMMAND ${test} ${ARG_FUNCTIONS})
    foreach(_property ENVIRONMENT LABELS TIMEOUT)
        get_test_property(${test} ${_property} _value)
        set_tests_properties(${test}_${part} PROPERTIES ${_property} "${_value}")
    endforeach()
endfunction()

# tessary_add_qml_test(<name> INPUT <file or folder>)
# Runs QML test files through the project's Qt Quick Test runner, which
# registers every native type exactly as the program does.
function(tessary_add_qml_test name)
    cmake_parse_arguments(ARG "XVFB" "INPUT" "ENVIRONMENT" ${ARGN})
    if(ARG_XVFB)
        add_test(NAME ${name} COMMAND ${TESSARY_XVFB_RUN} $<TARGET_FILE:tessary-qmltest> -input ${ARG_INPUT})
        set(_platform "QT_QPA_PLATFORM=xcb")
    else()
        add_test(NAME ${name} COMMAND tessary-qmltest -input ${ARG_INPUT})
        set(_platform "QT_QPA_PLATFORM=offscreen")
    endif()
    _tessary_test_area(${name} tessary-qmltest _area)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${_platform};QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8;${ARG_ENVIRONMENT}"
        LABELS "qml;${_area}"
        TIMEOUT 600)
endfunction()

# tessary_add_bench(<name> SOURCES ... [LIBS ...])
# Benchmarks stay out of the default build (the test run needs none of them);
# the target "benchmarks" builds them all, and tools/bench.sh builds it.
function(tessary_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    add_dependencies(benchmarks ${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    _tessary_workbook_reader(${name})
    _tessary_common(${name})
endfunction()
