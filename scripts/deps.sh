#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Arlimat.
#   deps.sh build      only what building and running arlimat needs
#   deps.sh [EXTRA...] that, GoogleTest, the packaging tests' tools and jq, and
#                      each EXTRA (valgrind, clang, windows, or a command)
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v ninja >/dev/null || need+=(ninja-build)
command -v gzip >/dev/null || need+=(gzip)
if [ "${1-}" = build ]; then
  shift
else
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v groff >/dev/null || need+=(groff-base)
  # The packaging tests: the .deb, its dependencies, and the lints of the
  # package and the man page.
  command -v dpkg-deb >/dev/null || need+=(dpkg)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v lintian >/dev/null || need+=(lintian)
  command -v mandoc >/dev/null || need+=(mandoc)
  # Tests that CI must run: the traced lock calls, and the JSON lines read
  # back by python3 where the tests look for it.
  command -v strace >/dev/null || need+=(strace)
  [ -x /usr/bin/python3 ] || need+=(python3)
  # The monitoring example's test: it turns --json output into metrics.
  command -v jq >/dev/null || need+=(jq)
fi
for extra in "$@"; do
  case "$extra" in
    valgrind) command -v valgrind >/dev/null || need+=(valgrind) ;;
    clang)
      # clang and its libFuzzer runtime, for the fuzz targets.
      command -v clang++ >/dev/null || need+=(clang)
      compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
        need+=(libclang-rt-dev)
      ;;
    windows)
      # The mingw-w64 cross compilers, GoogleTest's sources to build the
      # Windows tests with, and Wine to run them.
      command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64)
      [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
      command -v wine >/dev/null || need+=(wine)
      ;;
    *) command -v "$extra" >/dev/null || need+=("$extra") ;;
  esac
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi
