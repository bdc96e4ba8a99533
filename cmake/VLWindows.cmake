# What only the Windows build adds, once every target exists: the executable's resources, the Qt
# platform plug-in that the test programs use, and the Wine prefix that runs them.

# Vesperline.exe stays a console program (its console window is shown and hidden at run time) and
# carries the icon, a version resource and a manifest: per-monitor DPI awareness (PerMonitorV2) and
# UTF-8 as the process's ANSI code page.
string(REGEX MATCHALL "[0-9]+" vl_version_parts "${PROJECT_VERSION}")
list(APPEND vl_version_parts 0 0 0 0)
list(SUBLIST vl_version_parts 0 4 vl_version_parts)
list(JOIN vl_version_parts "," VL_VERSION_COMMAS)
list(JOIN vl_version_parts "." VL_VERSION_DOTTED)
set(vl_res ${PROJECT_SOURCE_DIR}/resources)
set(VL_ICON ${vl_res}/tarvo.ico)
set(VL_MANIFEST ${CMAKE_BINARY_DIR}/resources/Vesperline.manifest)
configure_file(${vl_res}/windows/Vesperline.manifest ${VL_MANIFEST} @ONLY)
configure_file(${vl_res}/windows/Vesperline.rc.in ${CMAKE_BINARY_DIR}/resources/Vesperline.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/Vesperline.rc PROPERTIES OBJECT_DEPENDS
                                                                                    "${VL_ICON};${VL_MANIFEST}")
target_sources(Vesperline PRIVATE ${CMAKE_BINARY_DIR}/resources/Vesperline.rc)

# Test and benchmark programs run Qt on the offscreen platform, which a static Qt links only when asked.
set(vl_test_targets "")
foreach(dir tests bench)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND vl_test_targets ${targets})
endforeach()
foreach(t IN LISTS vl_test_targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
        qt_import_plugins(${t} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    endif()
endforeach()

# Test discovery runs the programs while building, so the Wine prefix is made now rather than by
# the first of several programs discovered at once.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE vl_wine_init)
    if(NOT vl_wine_init EQUAL 0)
        message(FATAL_ERROR "Could not make the Wine prefix for running the test programs")
    endif()
endif()
