# The sources of each module and the glyph-table step, for the native build (src/CMakeLists.txt)
# and the browser build (src/hosts/web/CMakeLists.txt) alike.
set(ZC_SRC ${CMAKE_CURRENT_LIST_DIR})

file(GLOB zc_files_sources CONFIGURE_DEPENDS ${ZC_SRC}/files/*.cpp)
file(GLOB zc_platform_sources CONFIGURE_DEPENDS ${ZC_SRC}/platform/*.cpp)
# The PNG writer needs libpng, which the browser build does without.
set(zc_png_sources ${ZC_SRC}/platform/render_png.cpp)
list(REMOVE_ITEM zc_platform_sources ${zc_png_sources})
file(GLOB zc_calc_sources CONFIGURE_DEPENDS ${ZC_SRC}/calc/*.cpp)
file(GLOB zc_windows_sources CONFIGURE_DEPENDS ${ZC_SRC}/windows/*.cpp)
file(GLOB zc_vga_sources CONFIGURE_DEPENDS ${ZC_SRC}/vga/*.cpp)
file(GLOB zc_chart_sources CONFIGURE_DEPENDS ${ZC_SRC}/chart/*.cpp)
file(GLOB zc_app_sources CONFIGURE_DEPENDS ${ZC_SRC}/app/*.cpp)
file(GLOB zc_batch_sources CONFIGURE_DEPENDS ${ZC_SRC}/batch/*.cpp)
# The settings' names are shared with the browser host, which has no command line.
set(zc_settings_sources ${ZC_SRC}/cli/settings.cpp)
file(GLOB zc_cli_sources CONFIGURE_DEPENDS ${ZC_SRC}/cli/*.cpp)
list(REMOVE_ITEM zc_cli_sources ${zc_settings_sources})
set(zc_headless_sources ${ZC_SRC}/hosts/headless.cpp)
set(zc_host_modules_sources ${ZC_SRC}/hosts/host_modules.cpp)
file(GLOB zc_terminal_sources CONFIGURE_DEPENDS ${ZC_SRC}/hosts/terminal*.cpp)
set(zc_window_sources ${ZC_SRC}/hosts/window.cpp ${ZC_SRC}/hosts/window_system.cpp)
# Each host module hands its host to the program through C calls.
list(APPEND zc_terminal_sources ${ZC_SRC}/hosts/host_calls_module.cpp)
list(APPEND zc_window_sources ${ZC_SRC}/hosts/host_calls_module.cpp)
# The browser host: web.cpp needs no browser and is built natively too, for its tests;
# web_browser.cpp is built only by emscripten.
set(zc_web_sources ${ZC_SRC}/hosts/web.cpp)
set(zc_browser_sources ${ZC_SRC}/hosts/web_browser.cpp)

# The glyph tables: tools/fontgen turns Debian's console fonts into fonts.cpp. Each font file it
# reads is an input of the step, so that a changed font regenerates the tables.
set(ZC_CONSOLEFONTS_DIR /usr/share/consolefonts CACHE PATH "Folder of the PSF console fonts")
set(zc_font_files ${ZC_CONSOLEFONTS_DIR}/default8x16.psf.gz)
foreach(height 8 14 16)
  list(APPEND zc_font_files ${ZC_CONSOLEFONTS_DIR}/Uni2-VGA${height}.psf.gz
       ${ZC_CONSOLEFONTS_DIR}/cp857-8x${height}.psf.gz
       ${ZC_CONSOLEFONTS_DIR}/FullGreek-VGA${height}.psf.gz)
endforeach()
set(zc_fontgen_sources ${ZC_SRC}/../tools/fontgen.cpp ${ZC_SRC}/platform/cp857.cpp)

# Adds the command that writes the tables to output (in generated/ of the current binary
# folder) with the fontgen program at fontgen.
function(zc_glyph_tables fontgen output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${fontgen} ${ZC_CONSOLEFONTS_DIR} ${output}
    DEPENDS ${fontgen} ${zc_font_files}
    COMMENT "Glyph tables from the console fonts in ${ZC_CONSOLEFONTS_DIR}")
endfunction()

# The text catalogue: tools/textgen turns the translators' files under po/ (the template, one
# LANG.po for each language named in po/LINGUAS) into the tables of every language, after
# msgfmt --check has passed on each file. Adding a language is its .po and its code in LINGUAS.
set(ZC_PO_DIR ${ZC_SRC}/../po CACHE PATH "Folder of the translators' files")
set(zc_textgen_sources ${ZC_SRC}/../tools/textgen.cpp ${ZC_SRC}/platform/cp857.cpp)
set(zc_texts_sources ${ZC_SRC}/texts/texts.cpp)
find_program(ZC_MSGFMT msgfmt REQUIRED)

# Adds the commands that write text_keys.h and text_tables.cpp into out_dir with the textgen
# program at textgen, from the template and the .po files of po_dir.
function(zc_text_catalogue textgen po_dir out_dir)
  file(STRINGS ${po_dir}/LINGUAS linguas REGEX "^[^#]")
  string(REGEX REPLACE "[ \t]+" ";" languages "${linguas}")
  set(checked)
  foreach(language ${languages})
    set(mo ${out_dir}/${language}.mo)
    add_custom_command(
      OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${ZC_MSGFMT} --check -o ${mo} ${po_dir}/${language}.po
      DEPENDS ${po_dir}/${language}.po
      COMMENT "msgfmt --check ${language}.po")
    list(APPEND checked ${mo} ${po_dir}/${language}.po)
  endforeach()
  add_custom_command(
    OUTPUT ${out_dir}/text_keys.h ${out_dir}/text_tables.cpp
    COMMAND ${textgen} ${po_dir}/zamancark.pot ${po_dir} ${out_dir}/text_keys.h
            ${out_dir}/text_tables.cpp
    DEPENDS ${textgen} ${po_dir}/zamancark.pot ${po_dir}/LINGUAS ${checked}
    COMMENT "The text catalogue from ${po_dir}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${po_dir}/LINGUAS)
endfunction()
