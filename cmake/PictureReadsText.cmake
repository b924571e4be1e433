# What the two picture-read checks (CheckPictureReads.cmake on the text,
# CheckPictureCalls.cmake on the compiled calls) share: the lines of a text
# as CMake's list items, and the list of reads allowed.

# Semicolons and brackets would cut or join CMake's list items: `text` with
# them written as words, a line an item, in `out_var`.
function(picture_text_lines text out_var)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# One item of picture_text_lines as it was written.
function(picture_text_shown item out_var)
  string(REPLACE "<semicolon>" ";" item "${item}")
  string(REPLACE "<open>" "[" item "${item}")
  string(REPLACE "<close>" "]" item "${item}")
  set(${out_var} "${item}" PARENT_SCOPE)
endfunction()

# The lines of `file` under SOURCE_DIR as picture_text_lines gives them, the
# file read once.
function(picture_source_lines file out_var)
  string(MD5 key "${file}")
  get_property(have GLOBAL PROPERTY "picture_lines_${key}" SET)
  if(NOT have)
    file(READ "${SOURCE_DIR}/${file}" text)
    picture_text_lines("${text}" text)
    set_property(GLOBAL PROPERTY "picture_lines_${key}" "${text}")
  endif()
  get_property(lines GLOBAL PROPERTY "picture_lines_${key}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# The entries of the list of allowed reads `list_file` (absent: none), each
# "<file>|<text of its line>", in `out_var`; a line without a file, a text
# and why fails.
function(picture_allowances list_file out_var)
  set(allowances "")
  if(EXISTS "${list_file}")
    file(STRINGS "${list_file}" allowed_lines REGEX "^[^#].*\\|")
    foreach(line IN LISTS allowed_lines)
      string(REGEX MATCH "^[ \t]*([^|]*[^| \t])[ \t]*\\|[ \t]*([^|]*[^| \t])[ \t]*\\|[ \t]*[^ \t]" ok "${line}")
      if(NOT ok)
        message(FATAL_ERROR "CheckPictureReads: ${list_file}: a line without a file, a text and why:\n  ${line}")
      endif()
      list(APPEND allowances "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
    endforeach()
  endif()
  set(${out_var} "${allowances}" PARENT_SCOPE)
endfunction()

# True in `out_var` when an entry of `allowances` for `file` names the line
# `shown` (its text is in it).
function(picture_allowed file shown allowances out_var)
  set(${out_var} FALSE PARENT_SCOPE)
  foreach(allowance IN LISTS allowances)
    string(REGEX REPLACE "\\|.*$" "" listed_file "${allowance}")
    string(REGEX REPLACE "^[^|]*\\|" "" piece "${allowance}")
    string(FIND "${shown}" "${piece}" found)
    if(listed_file STREQUAL file AND NOT found EQUAL -1)
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
