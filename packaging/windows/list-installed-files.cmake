# The list of the installer's files that its uninstaller checks before it
# removes one: the SHA-256 of each staged file and its name under the
# programs' folder, one "HEX  NAME" line each, as the package was made.
# The list itself is not in it.
#   cmake -DSTAGE=DIR -DOUT=FILE -P list-installed-files.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
file(RELATIVE_PATH out_name ${STAGE} ${OUT})
list(REMOVE_ITEM files ${out_name})
list(SORT files)
set(text "")
foreach(name ${files})
  file(SHA256 ${STAGE}/${name} sum)
  string(REPLACE "/" "\\" windows_name "${name}")
  string(APPEND text "${sum}  ${windows_name}\n")
endforeach()
file(WRITE ${OUT} "${text}")
