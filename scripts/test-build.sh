# shellcheck shell=bash
# Sourced by scripts/test and scripts/screens: both build into build/test,
# configured alike so that one reuses what the other built.

test_build=build/test

# Configures build/test from the project folder: Debug with line tables
# (all the sanitizers' reports need; full debug information makes the build
# much slower on small machines), sanitizers, tests, no compiler warning.
# No precompiled headers: in this build GCC's loading a header of 100 MB
# into every compiler run costs more than parsing what each file includes,
# and each target's header was a compiler run of its own.
configure_test_build() {
  # Paths under the project folder hash alike in every clone, so the compiler
  # cache serves another checkout's build. With debug information the cache
  # also hashes the folder it compiles in, unless told not to: that would
  # keep every clone's build apart again. The unity batch files include their
  # sources by the clone's own path, so a batch is found in the cache only
  # after preprocessing, which costs a little more than a direct hit.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake -S . -B "$test_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMO_SANITIZE=ON -DLUMO_BUILD_TESTS=ON -DLUMO_WERROR=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
}
