# dravolen_add_test(<name> [ENGINES] [COST <seconds>] SOURCES <files...> LIBS <targets...> [LOCKS <resources...>])
# One Qt Test program per test class, named after the class (`build/TestIniFile read` runs one function),
# registered with ctest under the same name and run headless. LOCKS names shared test
# resources that the program changes (e.g. "firebird": Firebird refuses or stalls metadata changes
# made by several attachments at once), so ctest never runs two programs holding one together.
# ENGINES: a program whose cases run once per browser engine (tests/whatsapp/web/EngineRows.h) is
# registered once per engine, <name>_WEB and <name>_NAVEGADOR, so each runs apart and in parallel:
# together they take minutes. COST: about how long the program runs alone, in seconds (NAVEGADOR's half
# twice that): ctest starts the longest first, also in a fresh checkout, which has no timings of its
# own yet and would otherwise leave the longest for last. Sets the variable <name>_TESTS to the names
# registered.
function(dravolen_add_test name)
    cmake_parse_arguments(ARG "ENGINES" "COST" "SOURCES;LIBS;LOCKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test dravolen_testcommon ${ARG_LIBS})
    set(environment "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
    if(ARG_ENGINES)
        set(tests)
        foreach(engine WEB NAVEGADOR)
            add_test(NAME ${name}_${engine} COMMAND ${name})
            set_tests_properties(${name}_${engine} PROPERTIES ENVIRONMENT "${environment};DRAVOLEN_TEST_MOTOR=${engine}")
            list(APPEND tests ${name}_${engine})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
        set(tests ${name})
    endif()
    # A limit against a program that hangs, far above its time on a busy machine: a browser engine's
    # half starts a browser for most of its cases (about 8 minutes for NAVEGADOR's with 8 programs at
    # once), and a sanitized build runs several times slower (the limit `make sanitize` gives).
    if(DRAVOLEN_SANITIZE)
        set(limit 1800)
    elseif(ARG_ENGINES)
        set(limit 1500)
    else()
        set(limit 600)
    endif()
    set_tests_properties(${tests} PROPERTIES TIMEOUT ${limit})
    # Most programs spend their time waiting (on the servers, the sandbox's delays, the real program),
    # so `make test` runs two per core; a browser engine's half keeps a browser busy and counts double.
    if(ARG_ENGINES)
        set_tests_properties(${tests} PROPERTIES PROCESSORS 2)
    endif()
    if(ARG_COST)
        set_tests_properties(${tests} PROPERTIES COST ${ARG_COST})
        if(ARG_ENGINES)
            math(EXPR cost_navegador "${ARG_COST} * 2")
            set_tests_properties(${name}_NAVEGADOR PROPERTIES COST ${cost_navegador})
        endif()
    endif()
    if(ARG_LOCKS)
        set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
    endif()
    set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()
