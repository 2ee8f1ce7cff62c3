# dravolen_add_test(<name> SOURCES <files...> LIBS <targets...> [LOCKS <resources...>])
# One Qt Test program per test class, named after the class (`build/TestIniFile read` runs one function),
# registered with ctest under the same name and run headless. LOCKS names shared test
# resources that the program changes (e.g. "firebird": Firebird refuses or stalls metadata changes
# made by several attachments at once), so ctest never runs two programs holding one together.
function(dravolen_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LOCKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test dravolen_testcommon ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1"
        TIMEOUT 600)
    if(ARG_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
    endif()
endfunction()
