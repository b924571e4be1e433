# Builds bench/foundation/ViewerPictureBench.cpp in an older tree, which has
# no such file, without a change to that tree:
#   cmake -S OLDER -B OLDER/build/bench-big -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DLUMO_BUILD_BENCH=ON -DLUMO_BUILD_TESTS=OFF \
#     -DCMAKE_PROJECT_INCLUDE=$PWD/bench/foundation/viewer-pictures-older.cmake
#   cmake --build OLDER/build/bench-big --target bench_foundation_ViewerPictureBench
# The benchmark is added once the older tree's own lists have been read,
# told it builds in an older tree (which starts no decoder ahead).
include_guard(GLOBAL)
cmake_language(EVAL CODE "
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL lumo_add_bench bench_foundation_ViewerPictureBench
    SOURCES [[${CMAKE_CURRENT_LIST_DIR}/ViewerPictureBench.cpp]] LIBS lumo_foundation)
  cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL target_compile_definitions
    bench_foundation_ViewerPictureBench PRIVATE LUMO_OLDER_TREE)")
