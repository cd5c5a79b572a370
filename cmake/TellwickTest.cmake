# tellwick_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [WRAPPER <cmd...>])
# One Qt Test executable registered with CTest, headless by default.
# Sound goes nowhere unless a test brings its own server: no test reaches the machine's
# audio or starts a sound server of its own.
set(TELLWICK_TEST_NO_AUDIO "PULSE_SERVER=unix:/nonexistent/tellwick-test")

function(tellwick_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;WRAPPER;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/TestWaits.h)
    target_compile_definitions(${name} PRIVATE
        TELLWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TELLWICK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_QUICK_CONTROLS_STYLE=Fusion;${TELLWICK_TEST_NO_AUDIO};${T_ENV}"
        TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
