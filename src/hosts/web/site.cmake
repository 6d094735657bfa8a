# Assembles the deployable page (cmake -P, called by the browser build):
#   -DZC_PAGE=<the page's sources> -DZC_BUILT=<the build folder> -DZC_SITE=<the folder to write>
# The version is a digest of the program and the page, so it changes with either. The folder
# is written beside its old self and swapped in whole: a half-written site is never served.
set(versioned zamancark.js zamancark.wasm page.js page.css)
set(digests "")
foreach(file ${versioned})
  set(path ${ZC_BUILT}/${file})  # the program, the page's minified script and style
  file(SHA256 ${path} digest)
  string(APPEND digests ${digest})
  set(source_${file} ${path})
endforeach()
string(SHA256 ZC_VERSION "${digests}")
string(SUBSTRING ${ZC_VERSION} 0 12 ZC_VERSION)

set(next ${ZC_SITE}.new)
file(REMOVE_RECURSE ${next})
file(MAKE_DIRECTORY ${next})
set(cached "")
foreach(file ${versioned})
  string(REGEX REPLACE "^([^.]+)\\.(.*)$" "\\1-${ZC_VERSION}.\\2" name ${file})
  file(COPY_FILE ${source_${file}} ${next}/${name})
  string(APPEND cached "  '${name}',\n")
endforeach()
foreach(file icon-192.png icon-512.png icon-maskable-512.png)
  file(COPY_FILE ${ZC_BUILT}/${file} ${next}/${file})
endforeach()
# What an install sheet shows of the program: two of its screens as the program draws them.
file(COPY_FILE ${ZC_SCREENSHOTS}/birth-date.png ${next}/screenshot-birth-date.png)
file(COPY_FILE ${ZC_SCREENSHOTS}/emotional.png ${next}/screenshot-chart.png)
file(COPY_FILE ${ZC_PAGE}/manifest.webmanifest ${next}/manifest.webmanifest)
set(ZC_CACHED_FILES "${cached}")
configure_file(${ZC_PAGE}/index.html ${next}/index.html @ONLY)
configure_file(${ZC_PAGE}/sw.js ${next}/sw.js @ONLY)

file(REMOVE_RECURSE ${ZC_SITE})
file(RENAME ${next} ${ZC_SITE})
message(STATUS "site ${ZC_SITE}, version ${ZC_VERSION}")
