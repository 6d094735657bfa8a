# The terminal host: libtermkey decodes keys, libsixel and libchafa draw the graphics screen.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZC_TERMINAL_DEPS REQUIRED IMPORTED_TARGET termkey chafa libsixel libpng)
add_library(zc_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_image.cpp)
target_link_libraries(zc_terminal PUBLIC zc_platform PRIVATE PkgConfig::ZC_TERMINAL_DEPS)
target_compile_definitions(zc_terminal PUBLIC ZC_HAVE_TERMINAL_HOST)
set_property(GLOBAL APPEND PROPERTY ZC_LIBRARIES zc_terminal)
