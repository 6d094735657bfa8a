# The browser host's parts that need no browser (key mapping, canvas picture, page options),
# built here so that they are tested natively. The browser build itself is src/hosts/web/.
add_library(zc_web STATIC ${CMAKE_CURRENT_LIST_DIR}/web.cpp)
target_link_libraries(zc_web PUBLIC zc_settings zc_platform)
set_property(GLOBAL APPEND PROPERTY ZC_LIBRARIES zc_web)
