add_library(zc_headless STATIC ${CMAKE_CURRENT_LIST_DIR}/headless.cpp)
target_link_libraries(zc_headless PUBLIC zc_platform)
set_property(GLOBAL APPEND PROPERTY ZC_LIBRARIES zc_headless)
