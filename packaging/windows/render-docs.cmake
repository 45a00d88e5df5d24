# The documentation of the Windows installer as HTML, which every Windows
# PC can show: each man page (scdoc, then mandoc), each guide (Markdown,
# through cmark), and an index page that the Start menu opens.
#   cmake -DOUT=DIR -DVERSION=V -DSCDOC=.. -DMANDOC=.. -DCMARK=..
#         -DMAN_PAGES="a.1.scd|..." -DGUIDES="README.md|..." -P render-docs.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" MAN_PAGES "${MAN_PAGES}")
string(REPLACE "|" ";" GUIDES "${GUIDES}")

# A macro, so that an OUTPUT_VARIABLE lands in the caller's scope.
macro(run what)
  execute_process(${ARGN} RESULT_VARIABLE run_rc ERROR_VARIABLE run_err)
  if(NOT run_rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${run_rc} ${run_err}")
  endif()
endmacro()

function(html_escape var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(write_page file title body)
  file(WRITE ${file}
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>${title}</title>\n"
       "</head>\n<body>\n${body}</body>\n</html>\n")
endfunction()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# A guide's links to another rendered guide lead to its page.
set(guide_names)
foreach(guide ${GUIDES})
  get_filename_component(name ${guide} NAME_WE)
  list(APPEND guide_names ${name})
endforeach()

set(guide_items "")
foreach(guide ${GUIDES})
  get_filename_component(name ${guide} NAME_WE)
  file(STRINGS ${guide} first LIMIT_COUNT 1)
  string(REGEX REPLACE "^#+ *" "" title "${first}")
  html_escape(title "${title}")
  run("cmark ${guide}" COMMAND ${CMARK} --to html ${guide} OUTPUT_VARIABLE body)
  foreach(other ${guide_names})
    string(REGEX REPLACE "href=\"(\\.\\./)?(docs/)?${other}\\.md" "href=\"${other}.html" body "${body}")
  endforeach()
  string(REGEX REPLACE "href=\"([^\"#]*/)?(holvane-[a-z]+)\\.1(\\.scd)?\"" "href=\"\\2.1.html\"" body "${body}")
  # A link into the sources (a folder, a file not rendered) leads nowhere
  # here: its text stays, unlinked.
  string(REGEX REPLACE "<a href=\"[^\":#]*/[^\"]*\">" "<a>" body "${body}")
  write_page(${OUT}/${name}.html "${title}" "${body}")
  string(APPEND guide_items "<li><a href=\"${name}.html\">${title}</a></li>\n")
endforeach()

set(page_items "")
foreach(source ${MAN_PAGES})
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "\\.scd$" "" page "${page}")
  run("scdoc ${source}" COMMAND ${SCDOC} INPUT_FILE ${source} OUTPUT_FILE ${OUT}/${page})
  run("mandoc ${page}" COMMAND ${MANDOC} -Thtml -Ofragment ${OUT}/${page} OUTPUT_VARIABLE body)
  file(REMOVE ${OUT}/${page})
  # The page's one-line description: the line under NAME.
  file(STRINGS ${source} lines)
  set(summary "")
  set(in_name FALSE)
  foreach(line ${lines})
    if(line STREQUAL "# NAME")
      set(in_name TRUE)
    elseif(in_name AND NOT line STREQUAL "")
      set(summary "${line}")
      break()
    endif()
  endforeach()
  html_escape(summary "${summary}")
  string(REGEX REPLACE "\\.1$" "" program "${page}")
  write_page(${OUT}/${page}.html "${program}(1)" "${body}")
  string(APPEND page_items "<li><a href=\"${page}.html\">${summary}</a></li>\n")
endforeach()

write_page(${OUT}/index.html "Holvane utilities ${VERSION}"
           "<h1>Holvane utilities ${VERSION}</h1>\n<h2>Guides</h2>\n<ul>\n${guide_items}</ul>\n<h2>The programs</h2>\n<ul>\n${page_items}</ul>\n")
