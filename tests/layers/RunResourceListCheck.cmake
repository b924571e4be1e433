# Configures small projects with a resource folder and its .qrc, and checks
# that the configure takes one where the files and the list agree and
# refuses, naming the file, one where a file is not listed or a listed file
# is not there.
#
#   cmake -DLUMO_CMAKE=<cmake/Lumo.cmake> -DWORK=<scratch folder> -DGENERATOR=<name>
#         -DMAKE_PROGRAM=<path> -P RunResourceListCheck.cmake
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/ExpectConfigure.cmake)

# Each case: the files in the folder | the files listed | what the refusal
# says (empty: the configure passes).
set(cases
    "ui/a.ui,wnd/a.xml,qss/common|ui/a.ui,wnd/a.xml,qss/common|"
    "ui/a.ui,ui/b.ui,wnd/a.xml|ui/a.ui,wnd/a.xml|Not listed, so left out of the pack: ui/b.ui."
    "ui/a.ui|ui/a.ui,wnd/gone.xml|Listed but not there: wnd/gone.xml.")

set(faults "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 present)
  list(GET parts 1 listed)
  list(GET parts 2 refusal)
  string(REPLACE "," ";" present "${present}")
  string(REPLACE "," ";" listed "${listed}")

  lumo_new_tree(tree ${index} Pack "lumo_check_resource_list(\${CMAKE_SOURCE_DIR}/Pack/Pack.qrc)")
  math(EXPR index "${index} + 1")
  set(qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(file IN LISTS listed)
    string(APPEND qrc "  <file>${file}</file>\n")
  endforeach()
  string(APPEND qrc "</qresource>\n</RCC>\n")
  file(WRITE ${tree}/Pack/Pack.qrc "${qrc}")
  foreach(file IN LISTS present)
    file(WRITE ${tree}/Pack/${file} "x\n")
  endforeach()
  lumo_expect_configure("${case}" ${tree} "${refusal}" faults)
endforeach()

lumo_report_faults("${faults}")
