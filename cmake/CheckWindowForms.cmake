# Every form or description the sources name (":/wnd/<name>.xml" or
# ":/ui/<form>.ui", whichever call takes it: loadWnd, BaseInfoWnd::initWnd,
# loadUi, a row's form) is in the Default pack, and every form or description a
# description names is there too: a misspelt or missing name would leave the
# window empty without a word.
#
#   cmake -DSOURCE_DIR=<tree holding src/ and resources/> [-DSTAMP=<file>] -P CheckWindowForms.cmake
cmake_policy(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckWindowForms: SOURCE_DIR is not set")
endif()
set(pack "${SOURCE_DIR}/resources/Default")

file(READ "${pack}/Default.qrc" qrc)
string(REGEX MATCHALL "<file[^>]*>[^<]+</file>" entries "${qrc}")
set(listed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^<file[^>]*>[ \t]*([^< \t]+)[ \t]*</file>$" "\\1" path "${entry}")
  list(APPEND listed "${path}")
endforeach()

set(faults "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp"
     "${SOURCE_DIR}/src/*.h")
list(SORT sources)
foreach(source IN LISTS sources)
  # Any literal, not a call's text: the call that takes the name may change.
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "\":/(ui|wnd)/")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "\":/(ui|wnd)/[^\"]+\"" names "${line}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^\":/(.*)\"$" "\\1" path "${name}")
      if(NOT path IN_LIST listed)
        list(APPEND faults "${source}: names \":/${path}\", which resources/Default/Default.qrc does not list")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB descriptions LIST_DIRECTORIES false RELATIVE "${pack}" "${pack}/wnd/*.xml")
list(SORT descriptions)
foreach(description IN LISTS descriptions)
  file(READ "${pack}/${description}" text)
  # Pictures come from the other pack; forms and descriptions from this one.
  string(REGEX MATCHALL "\":/(ui|wnd)/[^\"]+\"" names "${text}")
  foreach(name IN LISTS names)
    string(REGEX REPLACE "^\":/(.*)\"$" "\\1" path "${name}")
    if(NOT path IN_LIST listed)
      list(APPEND faults "resources/Default/${description}: names \":/${path}\", which Default.qrc does not list")
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "CheckWindowForms: a window would load nothing:\n  ${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
