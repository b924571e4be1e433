# Builds bench/ui/FirstPictureBench.cpp in an older tree, which has no such
# file, without a change to that tree:
#   cmake -S OLDER -B OLDER/build/bench-first -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DLUMO_BUILD_BENCH=ON -DLUMO_BUILD_TESTS=OFF \
#     -DCMAKE_PROJECT_INCLUDE=$PWD/bench/ui/first-picture-older.cmake
#   cmake --build OLDER/build/bench-first --target bench_ui_FirstPictureBench
# The benchmark is added once the older tree's own lists have been read, with
# that tree's bench/ui libraries, and placed in its bench/ui folder beside the
# resource packs and the decoder the windows there find.
include_guard(GLOBAL)
cmake_language(EVAL CODE "
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL lumo_add_bench bench_ui_FirstPictureBench
    SOURCES [[${CMAKE_CURRENT_LIST_DIR}/FirstPictureBench.cpp]] LIBS lumo_ui_contacts_widgets lumo_ui_chat_widgets
    lumo_testsupport lumo_testchat lumo_fileserver)
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL target_compile_definitions
    bench_ui_FirstPictureBench PRIVATE LUMO_OLDER_TREE)
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL set_target_properties bench_ui_FirstPictureBench
    PROPERTIES RUNTIME_OUTPUT_DIRECTORY [[${CMAKE_BINARY_DIR}/bench/ui]])
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL add_dependencies bench_ui_FirstPictureBench
    bench_ui_resources lumo_program_links_bench_ui)")
