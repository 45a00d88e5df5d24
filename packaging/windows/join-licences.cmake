# The licences in one text for the media, each under its file's name, with
# DOS line ends for any Windows editor.
#   cmake -DOUT=FILE "-DFILES=A|B|..." -P join-licences.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" files "${FILES}")
set(text "")
foreach(f ${files})
  file(READ ${f} body)
  get_filename_component(name ${f} NAME)
  if(name STREQUAL "copyright")
    set(name "DejaVu fonts")
  endif()
  string(APPEND text "==== ${name} ====\n\n${body}\n\n")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
