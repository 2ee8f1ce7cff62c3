# dravolen_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
# One Qt Test executable per area, registered with ctest and run headless.
function(dravolen_add_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test dravolen_testcommon ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1"
        TIMEOUT 600)
endfunction()
