# fmt for the Windows build: Debian's headers, used header-only, so no library is cross-built.
get_filename_component(_vl_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET fmt::fmt)
    add_library(fmt::fmt INTERFACE IMPORTED)
    set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_vl_fmt_prefix}/include"
                                              INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
    add_library(fmt::fmt-header-only ALIAS fmt::fmt)
endif()
unset(_vl_fmt_prefix)
set(fmt_FOUND TRUE)
