# Helpers that give every Vesperline target the same flags and source layout.

# Warnings are errors in the project's own code.
function(vl_warnings target)
    # clang (the fuzzing build) spells the local-shadowing warning differently.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
                                             $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow>
                                             -Wnon-virtual-dtor -Wno-missing-field-initializers)
endfunction()

# vl_library(NAME DIR [QT_PCH] LINKS ...): a static library of every .cpp below DIR.
# Platform-specific sources live under posix/ and win32/ folders; only the matching half is built.
# EXCLUDE takes path patterns of sub-folders that form libraries of their own (gui/, jetscan/).
function(vl_library name dir)
    cmake_parse_arguments(ARG "QT_PCH" "" "LINKS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "/posix/")
    else()
        list(FILTER sources EXCLUDE REGEX "/win32/")
    endif()
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.qrc$")
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
        # Nothing built here yet: an interface library keeps the dependency graph intact.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_LINKS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    vl_warnings(${name})
    if(ARG_QT_PCH AND VL_USE_PCH)
        target_precompile_headers(${name} PRIVATE <QtCore/QtCore>)
    endif()
endfunction()

# vl_test(NAME DIR [LOCAL_PORTS] LINKS ...): one GoogleTest executable of every .cpp below DIR, its cases
# registered with CTest.
function(vl_test name dir)
    cmake_parse_arguments(ARG "LOCAL_PORTS" "" "LINKS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    # Tests of one system's half of the platform layer sit in posix/ and win32/ folders too.
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "/posix/")
    else()
        list(FILTER sources EXCLUDE REGEX "/win32/")
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} vl_test_support GTest::gtest GTest::gmock)
    vl_warnings(${name})
    # LOCAL_PORTS: the tests run the real program, which serves the fixed ports 7777 and 8888;
    # they take turns so that a client never reaches another test's program.
    set(lock "")
    if(ARG_LOCAL_PORTS)
        set(lock RESOURCE_LOCK vl_local_ports)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${lock})
endfunction()
