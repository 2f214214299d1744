# quillora_add_test(<name> LABELS <label>... SOURCES <file>... LIBS <lib>... [GUI] [ENGINE] [SERVER])
#
# One GoogleTest executable registered as one CTest test. GUI tests run on the offscreen
# platform; ENGINE tests need the browser engine and run under xvfb-run; SERVER marks tests
# that start a peer server (Radicale, gnome-keyring, a fixture) themselves.
#
# A run with a skipped case and no failure is reported as skipped (tests/support/uSkipReport.cpp
# prints the line the skip pattern matches); quillora_gtest_skip_pattern() gives that pattern to
# further add_test registrations of the same executables.
function(quillora_gtest_skip_pattern out)
    set(${out} "Quillora tests: [0-9]+ skipped, [0-9]+ passed, none failed" PARENT_SCOPE)
endfunction()

function(quillora_add_test name)
    if(NOT QUILLORA_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "GUI;ENGINE;SERVER" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/uSkipReport.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(labels ${T_LABELS})
    set(env "QUILLORA_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if(T_GUI OR T_ENGINE)
        list(APPEND labels gui)
    endif()
    if(T_SERVER)
        list(APPEND labels server)
    endif()
    if(T_ENGINE)
        add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
        if(T_GUI)
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    quillora_gtest_skip_pattern(skip)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                                            SKIP_REGULAR_EXPRESSION "${skip}")
endfunction()
