# The test that stands for a test program not built yet: fails, naming it.
#
#   cmake -DPROGRAM=<target> -DBUILD_DIR=<build folder> -P NotBuilt.cmake
message(FATAL_ERROR "${PROGRAM} is not built yet: cmake --build ${BUILD_DIR} --target ${PROGRAM}")
