# Fails naming the file and line where code outside the picture loader and
# the decoders decodes a picture on its own: a picture whose bytes came from
# outside is decoded only in the picture decoder program (foundation/decoder,
# foundation/PictureDecoding, asked through foundation/PictureDecoders), and a
# window asks it only through ui/shell/logic/PictureLoader, off the window
# thread and within its bound; so a QPixmap(path) in a window or in the
# engine is a fault even when every path it sees today is harmless.
#
#   cmake -DSOURCE_DIR=<tree holding src/> [-DALLOWED=<file>] [-DSTAMP=<file>] -P CheckPictureReads.cmake
#
# A read counts when it names a file, bytes or a device:
# - a QPixmap, QImage, QIcon, QBitmap, QMovie or QSvgRenderer made (also
#   through std::make_unique or std::make_shared) from anything but nothing,
#   a size, a pixel format or a picture already in memory;
# - a load(…), loadFromData, fromData or addFile; a document's insertImage,
#   addResource or setSource, which read the file a name gives;
# - a QImageReader, QImageIOHandler or QImageIOPlugin named at all (beyond
#   its #include and the list of formats Qt reads);
# - setFileName or setDevice in a file that names a QMovie, QImageReader or
#   QSvgRenderer (itself or in its header);
# - in a string, an HTML src= or a style sheet's url(…) whose value is not a
#   path of our packs, for rich text and style sheets read the file they name;
# - in a window (src/ui, src/app), the bounded reader itself, which waits for
#   its decode on the window thread.
# It passes when it reads a path of our own packs, written as a ":/…" (or
# "qrc:/…") literal at the call. Any other read that takes no outside bytes
# is listed in ALLOWED (default cmake/PictureReads.allowed), one line each:
#   <file under the tree> | <text of the line that shows it> | why it is safe
# An entry names one line: its text must be on exactly one line of the file,
# so a second read written alike fails until it has an entry of its own. A
# listed read the file no longer holds fails too, so the list stays true.
# What no text shows (a path Qt makes a picture of by itself, where a
# picture is taken) the compiled code does: CheckPictureCalls.cmake finds
# those calls in the window libraries' objects and judges them alike.

cmake_policy(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/PictureReadsText.cmake")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckPictureReads: SOURCE_DIR is not set")
endif()
if(NOT ALLOWED)
  set(ALLOWED "${CMAKE_CURRENT_LIST_DIR}/PictureReads.allowed")
endif()

# Where the decode belongs: the windows' loader, and the decoders' two halves.
set(decoders src/ui/shell/logic/PictureLoader.cpp src/ui/shell/logic/PictureLoader.h
             src/foundation/PictureDecoders.cpp src/foundation/PictureDecoders.h
             src/foundation/PictureDecoding.cpp src/foundation/PictureDecoding.h
             src/foundation/PngRows.cpp src/foundation/PngRows.h
             src/foundation/JpegRows.cpp src/foundation/JpegRows.h
             src/foundation/FacePages.cpp src/foundation/FacePages.h)
set(decoder_folder "^src/foundation/decoder/")
# Where a wait for a decode would hold the window thread.
set(windows "^src/(ui|app)/")

set(types "QPixmap|QImage|QIcon|QBitmap|QMovie|QSvgRenderer")
set(readerTypes "QImageReader|QImageIOHandler|QImageIOPlugin")
set(id "[A-Za-z_][A-Za-z0-9_]*")
# A type made with its arguments, as a temporary, with new, through a
# make_unique, or as a named variable; "QPixmap::fromImage(" and
# "QImage::Format_…" are no such thing.
set(made "(^|[^A-Za-z0-9_:])(${types})([ \t*&]+${id})?[ \t]*[({]")
set(madeUnique "make_(unique|shared)<[ \t]*(${types})[ \t]*>[ \t]*\\(")
set(loads "(\\.|->)(load|loadFromData|addFile)[ \t]*\\(")
set(statics "::(fromData|loadFromData)[ \t]*\\(")
set(documents "(^|[^A-Za-z0-9_])(insertImage|addResource|setSource)[ \t]*\\(")
set(named "(^|[^A-Za-z0-9_])(${readerTypes})([^A-Za-z0-9_]|$)")
set(readers "(^|[^A-Za-z0-9_])((readBoundedPicture|decodeBoundedPicture)[A-Za-z]*|readPictureFileHeader)[ \t]*\\(")
set(devices "(\\.|->)(setFileName|setDevice)[ \t]*\\(")
# The regular expressions take few groups each: the calls are looked for one
# kind at a time, in the lines that hold any of these words.
set(hint "(QPixmap|QImage|QIcon|QBitmap|QMovie|QSvgRenderer|${readerTypes}|load|addFile|fromData|insertImage|addResource|setSource|setFileName|setDevice|readBoundedPicture|decodeBoundedPicture|readPictureFileHeader|[Ss][Rr][Cc][ \t]*=|[Uu][Rr][Ll][ \t]*\\()")
# A reader's type in a file's code, which makes its setFileName a read.
set(readerInFile "(^|[^A-Za-z0-9_])(QMovie|QSvgRenderer|${readerTypes})([^A-Za-z0-9_]|$)")
# A string literal, and in one, a source of rich text or a style sheet's
# picture: what follows it must be a path of our packs.
set(literal "\"([^\"\\\\]|\\\\.)*\"")
set(source "([Ss][Rr][Cc][ \t]*=|[Uu][Rr][Ll][ \t]*\\()[ \t]*(\\\\\"|')?")
set(packSource "^(qrc)?:/")

# What may follow the opening bracket of a read that reads no outside bytes:
# nothing, a path of our packs (or one of two), a picture already in memory, a size, or a
# parameter list (the read is a declaration: "QPixmap scaled(int side)").
set(pack "(QStringLiteral\\(|QString\\(|QLatin1String\\()?\"(qrc)?:/")
set(memory "QPixmap::fromImage\\(|QImage::fromImage\\(")
set(sizes "size\\(\\)|QSize\\(")
set(either "[A-Za-z0-9_.!()]+[ \t]*\\?[ \t]*\":/[^\"]*\"[ \t]*:[ \t]*\":/")
set(params "const[ \t]|${id}(::${id})*(<[^>]*>)?[ \t*&]+${id}[ \t]*[,)=]")
set(harmless "^[ \t]*([)}]|${pack}|${either}|${memory}|${sizes}|${params}|std::memory_order)")
# What may follow a reader's type: Qt's lists of the formats it reads.
set(formatLists "^::(supportedImageFormats|supportedMimeTypes|imageFormatsForMimeType)[ \t]*\\(")

picture_allowances("${ALLOWED}" allowances)

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h"
     "${SOURCE_DIR}/src/*.hpp" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.c")
list(SORT sources)
list(REMOVE_ITEM sources ${decoders})
list(FILTER sources EXCLUDE REGEX "${decoder_folder}")

# True in `out` when the code of `file` names a reader's type for a reader
# (not in a comment, an #include or a list of the formats Qt reads).
function(names_reader file out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(STRINGS "${file}" named_lines REGEX "${readerInFile}")
  foreach(line IN LISTS named_lines)
    string(REGEX REPLACE "(^|[ \t])//.*$" "" line "${line}")
    string(REGEX REPLACE "^[ \t]*#[ \t]*include.*$" "" line "${line}")
    string(REGEX REPLACE "QImageReader::(supportedImageFormats|supportedMimeTypes|imageFormatsForMimeType)" "" line
                         "${line}")
    if(line MATCHES "${readerInFile}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(faults "")
foreach(source_file IN LISTS sources)
  # Most files read no picture at all: only those that may are split into lines.
  file(STRINGS "${SOURCE_DIR}/${source_file}" candidates REGEX "${hint}")
  if(NOT candidates)
    continue()
  endif()
  set(kinds made madeUnique loads statics documents named)
  if(source_file MATCHES "${windows}")
    list(APPEND kinds readers)
  endif()
  names_reader("${SOURCE_DIR}/${source_file}" reader_here)
  string(REGEX REPLACE "\\.(cpp|c)$" ".h" header "${source_file}")
  if(NOT reader_here AND NOT header STREQUAL source_file)
    names_reader("${SOURCE_DIR}/${header}" reader_here)
  endif()
  if(reader_here)
    list(APPEND kinds devices)
  endif()
  picture_source_lines("${source_file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # A comment's text is no read, nor is naming a header.
    string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
    if(NOT code MATCHES "${hint}" OR code MATCHES "^[ \t]*#[ \t]*include")
      continue()
    endif()
    # Each read the line makes.
    set(reads "")
    # A source named in a string: rich text or a style sheet reads it.
    string(REGEX MATCHALL "${literal}" strings "${code}")
    foreach(string_text IN LISTS strings)
      string(REGEX MATCHALL "${source}.?.?.?.?.?" named_sources "${string_text}")
      foreach(named_source IN LISTS named_sources)
        string(REGEX REPLACE "^${source}" "" value "${named_source}")
        if(NOT value MATCHES "${packSource}")
          list(APPEND reads "${named_source}")
        endif()
      endforeach()
    endforeach()
    # Each call, judged by the text that follows it.
    foreach(kind IN LISTS kinds)
      set(rest "${code}")
      while(rest MATCHES "${${kind}}")
        string(REGEX MATCH "${${kind}}" call "${rest}")
        string(FIND "${rest}" "${call}" at)
        string(LENGTH "${call}" length)
        math(EXPR after "${at} + ${length}")
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(SUBSTRING "${rest}" ${after} -1 rest)
        string(REGEX REPLACE "^[^A-Za-z.:-]+" "" call "${call}")
        if(kind STREQUAL "named")
          # What follows the type's name starts with the character the match took.
          string(REGEX REPLACE "^(${readerTypes})" "" tail "${call}")
          set(rest "${tail}${rest}")
          if(NOT rest MATCHES "${formatLists}")
            list(APPEND reads "${call}")
          endif()
          continue()
        endif()
        if(kind STREQUAL "loads" AND before MATCHES "PictureLoader::shared\\(\\)$")
          continue()
        endif()
        if(rest MATCHES "${harmless}" OR (call MATCHES "^(QImage|QPixmap)" AND rest MATCHES "QImage::Format_"))
          continue()
        endif()
        list(APPEND reads "${call}")
      endwhile()
    endforeach()
    if(NOT reads)
      continue()
    endif()
    picture_text_shown("${line}" shown)
    string(STRIP "${shown}" shown)
    # The line passes when an entry of the list names it.
    picture_allowed("${source_file}" "${shown}" "${allowances}" listed)
    if(NOT listed)
      string(APPEND faults "\n  ${source_file}:${number}: reads a picture itself: ${shown}")
    endif()
  endforeach()
endforeach()

# Each entry names one line: the text it gives is on exactly one line of its
# file, so a second read written alike is judged on its own.
get_filename_component(list_name "${ALLOWED}" NAME)
foreach(allowance IN LISTS allowances)
  string(REGEX REPLACE "\\|.*$" "" file "${allowance}")
  string(REGEX REPLACE "^[^|]*\\|" "" piece "${allowance}")
  set(holding "")
  if(EXISTS "${SOURCE_DIR}/${file}")
    picture_source_lines("${file}" lines)
    picture_text_lines("${piece}" wanted)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(FIND "${line}" "${wanted}" found)
      if(NOT found EQUAL -1)
        list(APPEND holding ${number})
      endif()
    endforeach()
  endif()
  list(LENGTH holding count)
  if(count EQUAL 0)
    string(APPEND faults "\n  ${file}: listed in ${list_name}, but no line of it holds: ${piece}")
  elseif(count GREATER 1)
    string(REPLACE ";" ", " holding "${holding}")
    string(APPEND faults "\n  ${file}: listed in ${list_name} once, but lines ${holding} all hold: ${piece} "
                         "(an entry names one line: give each its own, longer text)")
  endif()
endforeach()

if(faults)
  message(
    FATAL_ERROR
      "CheckPictureReads: code outside ui/shell/logic/PictureLoader and the picture decoders reads a picture itself; "
      "a window asks the loader (load, loadAfterSize, readSize, readHeader), other code the bounded reader "
      "(foundation/PictureBounds.h). A read that takes no outside bytes (a \":/\" path of our packs written at the "
      "call, or one listed in cmake/PictureReads.allowed with why) passes:${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
