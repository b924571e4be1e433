# Fails naming the file and line where a window library's compiled code calls
# one of Qt's picture readers itself: the half of the picture-read check that
# no reading of the text can do. Qt makes a QPixmap of a path without being
# asked (label->setPixmap(path), QPixmap shown = path, icon.addPixmap(path)),
# a container makes a QImage of a path inside the standard library
# (images.emplace_back(path)), and a stream decodes what it holds
# (stream >> image); each leaves a call of Qt's reader in the object file, at
# the line that asked for it.
#
#   cmake -DSOURCE_DIR=<tree holding src/> -DOBJECTS=<file naming one object a line> [-DALLOWED=<file>]
#         [-DREADELF=<readelf>] [-DADDR2LINE=<addr2line>] [-DCXXFILT=<c++filt>] [-DSTAMP=<file>]
#         -P CheckPictureCalls.cmake
#
# A call is found by its relocation, and placed by the object's line table
# (the innermost line under src/, through inlined code and through the
# standard library's templates to the line of ours that made them). It
# passes where the picture-read text check lets it: its statement reads a
# ":/…" (or "qrc:/…") literal of our packs, or its line holds an entry of
# ALLOWED (default cmake/PictureReads.allowed) for its file. An object built
# without line tables names the function instead of the line.

cmake_policy(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/PictureReadsText.cmake")

foreach(needed SOURCE_DIR OBJECTS)
  if(NOT ${needed})
    message(FATAL_ERROR "CheckPictureCalls: ${needed} is not set")
  endif()
endforeach()
if(NOT ALLOWED)
  set(ALLOWED "${CMAKE_CURRENT_LIST_DIR}/PictureReads.allowed")
endif()
foreach(tool READELF ADDR2LINE CXXFILT)
  if(NOT ${tool})
    string(TOLOWER "${tool}" ${tool})
    string(REPLACE "cxxfilt" "c++filt" ${tool} "${${tool}}")
  endif()
endforeach()

# Qt's calls that read a picture from a file, a device or bytes, as the
# demangler writes them; Qt's lists of the formats it reads are no read.
set(reads
    "^(QPixmap::QPixmap\\(QString const&|QImage::QImage\\((QString const&|char const\\*, char const\\*)"
    "|QIcon::QIcon\\(QString const&|QBitmap::QBitmap\\(QString const&|QMovie::QMovie\\((QString const&|QIODevice\\*)"
    "|QSvgRenderer::QSvgRenderer\\((QString const&|QByteArray const&|QXmlStreamReader\\*)"
    "|(QPixmap|QImage|QBitmap|QMovie|QSvgRenderer)::(load|loadFromData|setFileName|setDevice)\\("
    "|QImage::fromData\\(|QIcon::addFile\\(|operator>>\\(QDataStream&, (QImage|QPixmap|QBitmap|QIcon)&\\)"
    "|(QImageReader|QImageIOHandler|QImageIOPlugin)::)")
string(JOIN "" reads ${reads})
set(formatLists "^QImageReader::(supportedImageFormats|supportedMimeTypes|imageFormatsForMimeType)\\(")
# The loader and the decoders read pictures on purpose.
set(decoders src/ui/shell/logic/PictureLoader.cpp src/ui/shell/logic/PictureLoader.h)
set(packLiteral "\"(qrc)?:/")

picture_allowances("${ALLOWED}" allowances)

# Whether the read at `file`:`number` passes, and the line's text.
function(judge file number passes_var text_var)
  picture_source_lines("${file}" lines)
  list(LENGTH lines count)
  math(EXPR index "${number} - 1")
  set(statement "")
  set(first "")
  foreach(step RANGE 0 3)
    math(EXPR at "${index} + ${step}")
    if(at GREATER_EQUAL count OR at LESS 0)
      break()
    endif()
    list(GET lines ${at} line)
    string(REGEX REPLACE "(^|[ \t])//.*$" "" line "${line}")
    if(step EQUAL 0)
      set(first "${line}")
    endif()
    string(APPEND statement " ${line}")
    if(line MATCHES "[{}]|<semicolon>")
      break()
    endif()
  endforeach()
  picture_text_shown("${first}" first)
  string(STRIP "${first}" first)
  if(statement MATCHES "${packLiteral}")
    set(passes TRUE)
  else()
    picture_allowed("${file}" "${first}" "${allowances}" passes)
  endif()
  set(${passes_var} ${passes} PARENT_SCOPE)
  set(${text_var} "${first}" PARENT_SCOPE)
endfunction()

# The innermost place of a location chain that is a file of ours under src/,
# as "src/…:line", or "" when the chain has none.
function(our_place chain out_var)
  set(${out_var} "" PARENT_SCOPE)
  foreach(place IN LISTS chain)
    if(NOT place MATCHES "^(.*):([0-9]+)$")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    set(number "${CMAKE_MATCH_2}")
    # The line table holds the path the compiler was given, absolute or
    # relative: the tree's file is the one after some "src/" of it.
    while(path MATCHES "(^|/)(src/.*)$")
      set(file "${CMAKE_MATCH_2}")
      if(EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
        set(${out_var} "${file}:${number}" PARENT_SCOPE)
        return()
      endif()
      string(SUBSTRING "${file}" 4 -1 path)
    endwhile()
  endforeach()
endfunction()

# The places of the code at `offsets` of `section` in `object`, one entry an
# offset: "<function>|<place>;<place>…" innermost first, as addr2line sees
# them through inlined code; "<function>|" where the object has no line table.
function(places_of object section offsets out_var)
  execute_process(COMMAND "${ADDR2LINE}" -e "${object}" -j "${section}" -a -i -f -C ${offsets}
                  OUTPUT_VARIABLE found RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "CheckPictureCalls: ${ADDR2LINE} could not read ${object}")
  endif()
  picture_text_lines("${found}" found)
  set(entries "")
  set(entry "")
  set(function "")
  set(chain "")
  set(expect_function TRUE)
  foreach(line IN LISTS found)
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^0x[0-9a-f]+$")
      if(NOT entry STREQUAL "")
        list(APPEND entries "${function}|${chain}")
      endif()
      set(entry "${line}")
      set(function "")
      set(chain "")
      set(expect_function TRUE)
    elseif(expect_function)
      # The outermost function is the last one named: the function of the section.
      set(function "${line}")
      set(expect_function FALSE)
    else()
      if(NOT line MATCHES "^\\?\\?")
        string(REGEX REPLACE " \\(discriminator [0-9]+\\)$" "" line "${line}")
        if(chain STREQUAL "")
          set(chain "${line}")
        else()
          string(APPEND chain "<place>${line}")
        endif()
      endif()
      set(expect_function TRUE)
    endif()
  endforeach()
  if(NOT entry STREQUAL "")
    list(APPEND entries "${function}|${chain}")
  endif()
  set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

# Our places that reach the code at `offset` of `section`: its own line when
# that is ours, else the lines of ours that call the function the section
# holds (a template of the standard library that constructs a picture is
# called from our line, or from another such template); `shown` names the
# function a place was reached through.
function(our_places object section offset depth out_var shown_var)
  get_property(looked_up GLOBAL PROPERTY "entry_${object_index}_${section}_${offset}" SET)
  if(looked_up)
    get_property(entry GLOBAL PROPERTY "entry_${object_index}_${section}_${offset}")
  else()
    places_of("${object}" "${section}" "${offset}" entries)
    list(GET entries 0 entry)
  endif()
  string(REGEX REPLACE "\\|.*$" "" function "${entry}")
  string(REGEX REPLACE "^[^|]*\\|" "" chain "${entry}")
  string(REPLACE "<place>" ";" chain "${chain}")
  our_place("${chain}" place)
  set(${shown_var} "${function}" PARENT_SCOPE)
  if(place)
    set(${out_var} "${place}" PARENT_SCOPE)
    return()
  endif()
  set(found "")
  # A function of its own section (a template's instance) is called by its name.
  if(depth LESS 8 AND section MATCHES "^\\.text\\.(_Z.*)$")
    set(names "${CMAKE_MATCH_1}")
    foreach(structor C D)
      if(names MATCHES "${structor}2E")
        string(REPLACE "${structor}2E" "${structor}1E" other "${names}")
        list(APPEND names "${other}")
      endif()
    endforeach()
    math(EXPR deeper "${depth} + 1")
    foreach(name IN LISTS names)
      get_property(edges GLOBAL PROPERTY "callers_${object_index}_${name}")
      foreach(edge IN LISTS edges)
        string(REPLACE "|" ";" edge "${edge}")
        list(GET edge 0 caller_section)
        list(GET edge 1 caller_offset)
        our_places("${object}" "${caller_section}" "${caller_offset}" ${deeper} further ignored)
        list(APPEND found ${further})
      endforeach()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES found)
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

file(STRINGS "${OBJECTS}" objects)
set(faults "")
set(placed "")
set(object_index 0)
# The picture types as a mangled name spells them: a relocation that names
# none of them neither reads a picture nor leads to a read.
set(mangledTypes "7QPixmap|6QImage|5QIcon|7QBitmap|6QMovie|12QSvgRenderer|12QImageReader|15QImageIOHandler|14QImageIOPlugin")
foreach(object IN LISTS objects)
  get_filename_component(object_name "${object}" NAME)
  # grep keeps the few lines that name a picture's type (CMake's own regular
  # expressions take minutes over a large object's relocations).
  execute_process(COMMAND "${READELF}" -rW "${object}" COMMAND grep -E "^Relocation section '|${mangledTypes}"
                  OUTPUT_VARIABLE relocations RESULTS_VARIABLE results)
  list(GET results 0 failed)
  if(failed)
    message(FATAL_ERROR "CheckPictureCalls: ${READELF} could not read ${object}")
  endif()
  picture_text_lines("${relocations}" lines)
  math(EXPR object_index "${object_index} + 1")
  set(section "")
  set(targets "")
  set(relocs "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Relocation section '\\.rela([^']*)'")
      set(section "${CMAKE_MATCH_1}")
    elseif(section MATCHES "^\\.text" AND line MATCHES "^([0-9a-f]+) +[0-9a-f]+ +R_X86_64_[A-Z0-9_]+ +[0-9a-f]+ +([^ ]+)")
      set(offset "0x${CMAKE_MATCH_1}")
      set(target "${CMAKE_MATCH_2}")
      list(APPEND targets "${target}")
      list(APPEND relocs "${section}|${offset}|${target}")
      set_property(GLOBAL APPEND PROPERTY "callers_${object_index}_${target}" "${section}|${offset}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  if(NOT targets)
    continue()
  endif()
  # Read by the names the demangler gives them.
  string(REPLACE ";" "\n" mangled "${targets}")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/picturecalls.names" "${mangled}\n")
  execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/picturecalls.names"
                  OUTPUT_VARIABLE demangled RESULT_VARIABLE failed)
  file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/picturecalls.names")
  if(failed)
    message(FATAL_ERROR "CheckPictureCalls: ${CXXFILT} failed")
  endif()
  picture_text_lines("${demangled}" demangled)
  set(index 0)
  set(read_targets "")
  foreach(target IN LISTS targets)
    list(GET demangled ${index} name)
    math(EXPR index "${index} + 1")
    if(name MATCHES "${reads}" AND NOT name MATCHES "${formatLists}")
      list(APPEND read_targets "${target}")
      set("shown_${target}" "${name}")
    endif()
  endforeach()

  # The reads' places, one run of addr2line a section.
  set(read_relocs "")
  set(read_sections "")
  foreach(reloc IN LISTS relocs)
    string(REGEX REPLACE "^.*\\|" "" target "${reloc}")
    if(target IN_LIST read_targets)
      list(APPEND read_relocs "${reloc}")
      string(REGEX REPLACE "\\|.*$" "" section "${reloc}")
      list(APPEND read_sections "${section}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES read_sections)
  foreach(section IN LISTS read_sections)
    set(offsets "")
    foreach(reloc IN LISTS read_relocs)
      string(REPLACE "|" ";" reloc "${reloc}")
      list(GET reloc 0 reloc_section)
      if(reloc_section STREQUAL section)
        list(GET reloc 1 offset)
        list(APPEND offsets "${offset}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES offsets)
    places_of("${object}" "${section}" "${offsets}" entries)
    foreach(offset entry IN ZIP_LISTS offsets entries)
      set_property(GLOBAL PROPERTY "entry_${object_index}_${section}_${offset}" "${entry}")
    endforeach()
  endforeach()

  foreach(reloc IN LISTS read_relocs)
    string(REPLACE "|" ";" reloc "${reloc}")
    list(GET reloc 0 section)
    list(GET reloc 1 offset)
    list(GET reloc 2 target)
    our_places("${object}" "${section}" "${offset}" 0 places function)
    picture_text_shown("${shown_${target}}" name)
    picture_text_shown("${function}" function)
    if(NOT places)
      string(APPEND faults "\n  ${object_name}: ${function} calls ${name} (no line of ours places it)")
      continue()
    endif()
    # The template's own name differs by compiler: the line of ours says what made it.
    set(through "")
    if(NOT section STREQUAL ".text")
      set(through " (in a template that line makes)")
    endif()
    foreach(place IN LISTS places)
      string(REGEX MATCH "^(.*):([0-9]+)$" ignored "${place}")
      set(file "${CMAKE_MATCH_1}")
      set(number "${CMAKE_MATCH_2}")
      if(file IN_LIST decoders)
        continue()
      endif()
      judge("${file}" ${number} passes text)
      if(NOT passes)
        string(REPLACE ";" "<semicolon>" fault "${file}:${number}: reads a picture itself, ${name}${through}: ${text}")
        list(APPEND placed "${fault}")
      endif()
    endforeach()
  endforeach()
endforeach()

# In the order of the files and lines, whatever order the object holds them in.
list(REMOVE_DUPLICATES placed)
list(SORT placed COMPARE NATURAL)
foreach(fault IN LISTS placed)
  string(REPLACE "<semicolon>" ";" fault "${fault}")
  string(APPEND faults "\n  ${fault}")
endforeach()
if(faults)
  message(
    FATAL_ERROR
      "CheckPictureReads: a window library's code calls Qt's picture reader itself, often by a conversion Qt makes "
      "without being asked (a path where a QPixmap is taken, a container's emplace of a path, a stream read into a "
      "picture); a window asks ui/shell/logic/PictureLoader (load, loadAfterSize, readSize, readHeader). A read "
      "that takes no outside bytes (a \":/\" path of our packs written at the call, or one listed in "
      "cmake/PictureReads.allowed with why) passes:${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
