# The window host: SDL2 for the window, the keyboard and the sound.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(zc_window STATIC ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(zc_window PUBLIC zc_platform PkgConfig::SDL2)
target_compile_definitions(zc_window PUBLIC ZC_HAVE_WINDOW_HOST)
set_property(GLOBAL APPEND PROPERTY ZC_LIBRARIES zc_window)
