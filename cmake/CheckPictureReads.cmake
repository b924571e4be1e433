# Fails naming the file and line where a window library (src/ui/, src/app/)
# reads a picture on its own: a picture whose bytes came from outside is
# decoded only by ui/shell/logic/PictureLoader, off the window thread and
# within its bound, so a QPixmap(path) in a window is a fault even when every
# path it sees today is harmless.
#
#   cmake -DSOURCE_DIR=<tree holding src/> [-DALLOWED=<file>] [-DSTAMP=<file>] -P CheckPictureReads.cmake
#
# A read counts when it names a file, bytes or a device: a QPixmap, QImage,
# QIcon, QBitmap, QMovie, QImageReader or QSvgRenderer made from anything
# but nothing, a size, a pixel format or a picture already in memory; a
# load(…), loadFromData, fromData or addFile; or the bounded reader itself.
# It passes when it reads a path of our own packs, written as a ":/…" literal
# at the call. Any other read that takes no outside bytes is listed in
# ALLOWED (default cmake/PictureReads.allowed), one line each:
#   <file under the tree> | <text of the line that shows it> | why it is safe
# A listed read the file no longer holds fails too, so the list stays true.

cmake_policy(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckPictureReads: SOURCE_DIR is not set")
endif()
if(NOT ALLOWED)
  set(ALLOWED "${CMAKE_CURRENT_LIST_DIR}/PictureReads.allowed")
endif()

# The loader is where the decode belongs.
set(loader src/ui/shell/logic/PictureLoader.cpp src/ui/shell/logic/PictureLoader.h)

set(types "QPixmap|QImage|QIcon|QBitmap|QMovie|QImageReader|QSvgRenderer")
set(id "[A-Za-z_][A-Za-z0-9_]*")
# A type made with its arguments, as a temporary, with new, or as a named
# variable; "QPixmap::fromImage(" and "QImage::Format_…" are no such thing.
set(made "(^|[^A-Za-z0-9_:])(${types})([ \t*&]+${id})?[ \t]*[({]")
set(loads "(\\.|->)(load|loadFromData|addFile)[ \t]*\\(")
set(statics "::(fromData|loadFromData)[ \t]*\\(")
set(readers "(^|[^A-Za-z0-9_])(readBoundedPicture|readPictureFileHeader)[ \t]*\\(")
set(hit "${made}|${loads}|${statics}|${readers}")

# What may follow the opening bracket of a read that reads no outside bytes:
# nothing, a path of our packs (or one of two), a picture already in memory, a size, or a
# parameter list (the read is a declaration: "QPixmap scaled(int side)").
set(pack "(QStringLiteral\\(|QString\\(|QLatin1String\\()?\":/")
set(memory "QPixmap::fromImage\\(|QImage::fromImage\\(")
set(sizes "size\\(\\)|QSize\\(")
set(either "[A-Za-z0-9_.!()]+[ \t]*\\?[ \t]*\":/[^\"]*\"[ \t]*:[ \t]*\":/")
set(params "const[ \t]|${id}(::${id})*(<[^>]*>)?[ \t*&]+${id}[ \t]*[,)=]")
set(harmless "^[ \t]*([)}]|${pack}|${either}|${memory}|${sizes}|${params}|std::memory_order)")

set(allowances "")
if(EXISTS "${ALLOWED}")
  file(STRINGS "${ALLOWED}" allowed_lines REGEX "^[^#].*\\|")
  foreach(line IN LISTS allowed_lines)
    string(REGEX MATCH "^[ \t]*([^|]*[^| \t])[ \t]*\\|[ \t]*([^|]*[^| \t])[ \t]*\\|[ \t]*[^ \t]" ok "${line}")
    if(NOT ok)
      message(FATAL_ERROR "CheckPictureReads: ${ALLOWED}: a line without a file, a text and why:\n  ${line}")
    endif()
    list(APPEND allowances "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
  endforeach()
endif()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/ui/*.h"
     "${SOURCE_DIR}/src/ui/*.cpp" "${SOURCE_DIR}/src/app/*.h" "${SOURCE_DIR}/src/app/*.cpp")
list(SORT sources)
list(REMOVE_ITEM sources ${loader})

set(faults "")
set(used "")
foreach(source IN LISTS sources)
  # Most files read no picture at all: only those that may are split into lines.
  file(STRINGS "${SOURCE_DIR}/${source}" candidates REGEX "${hit}")
  if(NOT candidates)
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" text)
  # Semicolons and brackets would cut or join CMake's list items.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # A comment's text is no read.
    string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
    if(NOT code MATCHES "${hit}")
      continue()
    endif()
    string(REPLACE "<semicolon>" ";" shown "${line}")
    string(REPLACE "<open>" "[" shown "${shown}")
    string(REPLACE "<close>" "]" shown "${shown}")
    string(STRIP "${shown}" shown)
    set(rest "${code}")
    set(bad FALSE)
    while(rest MATCHES "${hit}")
      string(REGEX MATCH "${hit}" call "${rest}")
      string(FIND "${rest}" "${call}" at)
      string(LENGTH "${call}" length)
      math(EXPR after "${at} + ${length}")
      string(SUBSTRING "${rest}" 0 ${at} before)
      string(SUBSTRING "${rest}" ${after} -1 rest)
      string(REGEX REPLACE "^[^A-Za-z.:-]+" "" call "${call}")
      if(call MATCHES "^(\\.|->)load" AND before MATCHES "PictureLoader::shared\\(\\)$")
        continue()
      endif()
      if(rest MATCHES "${harmless}" OR (call MATCHES "^(QImage|QPixmap)" AND rest MATCHES "QImage::Format_"))
        continue()
      endif()
      set(listed FALSE)
      foreach(allowance IN LISTS allowances)
        string(REGEX REPLACE "\\|.*$" "" file "${allowance}")
        string(REGEX REPLACE "^[^|]*\\|" "" piece "${allowance}")
        string(FIND "${shown}" "${piece}" found)
        if(file STREQUAL source AND NOT found EQUAL -1)
          set(listed TRUE)
          list(APPEND used "${allowance}")
        endif()
      endforeach()
      if(NOT listed)
        set(bad TRUE)
      endif()
    endwhile()
    if(bad)
      string(APPEND faults "\n  ${source}:${number}: reads a picture itself: ${shown}")
    endif()
  endforeach()
endforeach()

get_filename_component(list_name "${ALLOWED}" NAME)
foreach(allowance IN LISTS allowances)
  if(NOT allowance IN_LIST used)
    string(REGEX REPLACE "\\|.*$" "" file "${allowance}")
    string(REGEX REPLACE "^[^|]*\\|" "" piece "${allowance}")
    string(APPEND faults "\n  ${file}: listed in ${list_name}, but no line of it holds: ${piece}")
  endif()
endforeach()

if(faults)
  message(
    FATAL_ERROR
      "CheckPictureReads: a window library reads a picture outside ui/shell/logic/PictureLoader, "
      "which alone decodes a picture from outside (load, loadAfterSize, readSize, readHeader). "
      "A read that takes no outside bytes (a \":/\" path of our packs written at the call, or one listed in "
      "cmake/PictureReads.allowed with why) passes:${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
