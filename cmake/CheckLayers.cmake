# Fails when a library's source includes a folder above it in the layer order.
#
#   cmake -DSOURCE_DIR=<tree holding src/> [-DSTAMP=<file>] -P CheckLayers.cmake
#
# Includes are rooted at src/ and src/outside/, so "chatcore/X.h" names
# src/outside/chatcore. A quoted include without a folder is the file's own
# folder, and no include may climb with "..". Only src/ is scanned: tests,
# testing/ and bench/ may include anything.

cmake_policy(VERSION 3.20)

# The library folders, lowest first. Each may include itself and the folders
# listed for it; the list is written out rather than derived from the order
# because the outside libraries and the window families are not one chain.
set(below_outside platform)
set(below_foundation platform modhub xfercore chatcore)
set(below_records ${below_foundation} foundation)
set(below_store ${below_records} records)
set(below_engine ${below_store} store directory chat)
set(below_messaging ${below_engine})
set(below_ui ${below_engine} messaging engine)

set(layer_platform)
set(layer_modhub ${below_outside})
set(layer_xfercore ${below_outside} modhub)
set(layer_chatcore ${below_outside} modhub xfercore)
set(layer_foundation ${below_foundation})
set(layer_records ${below_records})
set(layer_store ${below_store})
set(layer_directory ${below_store} store)
set(layer_chat ${below_store})
# The messaging topics sit under the engine: they reach it only through the
# interfaces it gives them.
set(layer_messaging ${below_messaging})
set(layer_engine ${below_engine} messaging)
# The voice converter over FFmpeg, a library loaded on first use: FFmpeg
# only, and messaging over it.
set(layer_messaging/audio)
list(APPEND layer_messaging messaging/audio)
# The sound devices over Qt Multimedia, a library loaded on first use: it
# implements messaging's sound interfaces, and nothing of ours includes it.
set(layer_messaging/qtaudio ${below_messaging} messaging)
# Each window family: a logic library over the engine, and a widgets library
# over its own logic. A family that needs another names it here.
set(ui_families shell signin contacts chat prefs)
set(layers platform modhub xfercore chatcore foundation records store directory chat messaging messaging/audio messaging/qtaudio engine)
foreach(family IN LISTS ui_families)
  set(layer_ui/${family}/logic ${below_ui})
  set(layer_ui/${family}/widgets ${below_ui} ui/${family}/logic)
  list(APPEND layers ui/${family}/logic ui/${family}/widgets)
endforeach()
# The contacts views use the shell's state, bridge and common widgets.
list(APPEND layer_ui/contacts/logic ui/shell/logic)
list(APPEND layer_ui/contacts/widgets ui/shell/logic ui/shell/widgets)
# The organisation web view, a library loaded on first use: Qt only, and
# the contacts widgets over it.
set(layer_ui/contacts/web)
list(APPEND layers ui/contacts/web)
list(APPEND layer_ui/contacts/widgets ui/contacts/web)
# The file manager's call, a library loaded on first use: Qt only, and the
# chat widgets over it.
set(layer_ui/chat/filemanager)
list(APPEND layers ui/chat/filemanager)
list(APPEND layer_ui/chat/widgets ui/chat/filemanager)
# The chat windows build on the shell's toolkit.
list(APPEND layer_ui/chat/logic ui/shell/logic)
list(APPEND layer_ui/chat/widgets ui/shell/logic ui/shell/widgets)
# The room windows pick people from the contacts views' organisation tree and
# friend list, and open their cards.
list(APPEND layer_ui/chat/logic ui/contacts/logic)
list(APPEND layer_ui/chat/widgets ui/contacts/logic ui/contacts/widgets)
# The sign-in and preference windows stand on the shell's.
foreach(family signin prefs)
  list(APPEND layer_ui/${family}/logic ui/shell/logic)
  list(APPEND layer_ui/${family}/widgets ui/shell/logic ui/shell/widgets)
endforeach()
# The update program over foundation and store: its HTTP client, its logic,
# its windows over the logic, and main.cpp over all three.
set(layer_updater/http ${below_store} store)
set(layer_updater/logic ${below_store} store updater/http)
set(layer_updater/windows ${below_store} store updater/http updater/logic)
set(layer_updater ${below_store} store updater/http updater/logic updater/windows)
set(layer_app ${below_ui})
foreach(family IN LISTS ui_families)
  list(APPEND layer_app ui/${family}/logic ui/${family}/widgets)
endforeach()
list(APPEND layers updater/http updater/logic updater/windows updater app)

# The library folder a path (relative to src/, or to src/outside/ for the
# outside libraries) lies in: the longest listed folder it starts with.
function(layer_of path out)
  set(best "")
  foreach(layer IN LISTS layers)
    string(FIND "${path}/" "${layer}/" pos)
    if(pos EQUAL 0)
      string(LENGTH "${layer}" len)
      string(LENGTH "${best}" best_len)
      if(len GREATER best_len)
        set(best "${layer}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}/src"
     "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.hpp" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.c")
list(SORT sources)

set(faults "")
foreach(source IN LISTS sources)
  set(where "${source}")
  if(where MATCHES "^outside/")
    string(SUBSTRING "${where}" 8 -1 where)
  endif()
  layer_of("${where}" own)
  if(own STREQUAL "")
    # A folder the table does not know yet: its files follow no rule, so say so.
    list(APPEND faults "src/${source}: not in a library folder listed in cmake/CheckLayers.cmake")
    continue()
  endif()
  set(allowed ${own} ${layer_${own}})
  # Quoted includes must name a library folder; bracketed ones are checked only
  # when they do, since <json/json.h> and the like come from the system.
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 quote)
    list(GET parts 1 target)
    # "records/../engine/X.h" or <../engine/X.h> would reach any folder from
    # an allowed one, so no include may climb.
    if(target MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "src/${source}: includes \"${target}\", which climbs folders with \"..\"")
      continue()
    endif()
    layer_of("${target}" target_layer)
    if(target_layer STREQUAL "")
      if(quote STREQUAL "\"")
        list(APPEND faults "src/${source}: includes \"${target}\", which is in no library folder")
      endif()
    elseif(NOT target_layer IN_LIST allowed)
      list(APPEND faults "src/${source}: ${own} includes \"${target}\" from ${target_layer}, which is not below it")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "Upward or unknown includes (${count}):\n  ${text}")
endif()

if(STAMP)
  file(TOUCH "${STAMP}")
endif()
