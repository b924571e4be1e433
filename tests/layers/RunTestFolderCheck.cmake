# Configures small projects whose folders under tests/ are listed or not, and
# checks that the configure takes a tree where the list and the folders
# agree, and refuses, naming the folder, one with a CMakeLists.txt that is not
# listed and one that is listed without; and refuses, naming the file, each
# test source that no listed folder builds.
#
#   cmake -DLUMO_CMAKE=<cmake/Lumo.cmake> -DWORK=<scratch folder> -DGENERATOR=<name>
#         -DMAKE_PROGRAM=<path> -P RunTestFolderCheck.cmake
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/ExpectConfigure.cmake)

# Each case: the folders that hold a CMakeLists.txt | the folders listed |
# what the refusal says (empty: the configure passes) | the C++ files under
# tests/, each holding a test case unless its name has "Helper" (one whose
# name has "Gtest" holds it as GTEST_TEST).
set(cases
    "a,b|a,b||a/OneTest.cpp,b/TwoTest.cpp,a/Helper.cpp,a/sub/FixtureHelper.cpp"
    "a,b|a|tests/b has a CMakeLists.txt but is not in the list|"
    "a,deep/c|a|tests/deep/c has a CMakeLists.txt but is not in the list|"
    "a|a,c|tests/c has no CMakeLists.txt|"
    "a|a|tests/a/sub/DeepTest.cpp would never be built|a/OneTest.cpp,a/sub/DeepTest.cpp"
    "a|a|tests/a/ManyTests.cpp would never be built|a/OneTest.cpp,a/ManyTests.cpp"
    "a|a|tests/a/Cases.cpp would never be built|a/Cases.cpp"
    "a|a|tests/a/GtestCases.cpp would never be built|a/GtestCases.cpp"
    "a|a|tests/loose/LostTest.cpp would never be built|a/OneTest.cpp,loose/LostTest.cpp")

set(faults "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 present)
  list(GET parts 1 listed)
  list(GET parts 2 refusal)
  list(GET parts 3 sources)
  string(REPLACE "," ";" sources "${sources}")
  string(REPLACE "," ";" present "${present}")
  string(REPLACE "," ";" listed "${listed}")
  list(TRANSFORM listed PREPEND "tests/")
  string(REPLACE ";" " " listed "${listed}")

  lumo_new_tree(tree ${index} Folders "lumo_add_test_folders(${listed})")
  math(EXPR index "${index} + 1")
  foreach(folder IN LISTS present)
    file(WRITE ${tree}/tests/${folder}/CMakeLists.txt "")
  endforeach()
  foreach(source IN LISTS sources)
    if(source MATCHES "Helper")
      file(WRITE ${tree}/tests/${source} "int helper() { return 1; }\n")
    elseif(source MATCHES "Gtest")
      file(WRITE ${tree}/tests/${source} "#include <gtest/gtest.h>\n\nGTEST_TEST(Case, Name)\n{\n}\n")
    else()
      file(WRITE ${tree}/tests/${source} "#include <gtest/gtest.h>\n\nTEST(Case, Name)\n{\n}\n")
    endif()
  endforeach()
  lumo_expect_configure("${case}" ${tree} "${refusal}" faults)
endforeach()

lumo_report_faults("${faults}")
