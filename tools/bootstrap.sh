#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: finds CPython 3.13, creates the project's
# virtual environment, installs what is missing and builds the module (and, when
# asked, the C++ tests). Sourced, so the caller keeps the venv's PATH.
set -euo pipefail

VELT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELT_VENV="$VELT_ROOT/.venv"
VELT_BUILD_DIR="$VELT_ROOT/build/release"

find_python313() {
  local candidate
  for candidate in python3.13 "$(command -v pyenv >/dev/null 2>&1 && pyenv root 2>/dev/null || echo "$HOME/.pyenv")"/versions/3.13.*/bin/python3.13; do
    if [ -n "$candidate" ] && "$candidate" -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then
      command -v "$candidate" 2>/dev/null || echo "$candidate"
      return 0
    fi
  done
  return 1
}

if [ ! -x "$VELT_VENV/bin/python" ]; then
  if ! PYTHON313="$(find_python313)"; then
    echo "error: CPython 3.13 was not found on PATH nor in pyenv's versions folder;" >&2
    echo "       install it (for example 'pyenv install 3.13') and run this command again" >&2
    exit 1
  fi
  echo "== creating virtual environment with $PYTHON313"
  "$PYTHON313" -m venv "$VELT_VENV"
fi
export PATH="$VELT_VENV/bin:$PATH"

# Fills the venv for one command: "run" installs requirements-run.txt (what the
# main job needs), "test" requirements-dev.txt (that and the test, type-checking
# and docs tools, all Python packages), "typing" requirements-typing.txt (that and
# a checker that runs on Node.js). A stamp per file records the hash it was filled
# from, so that a line added later reaches venvs created before it.
velt_install_requirements() {
  local level="$1" file modules
  case "$level" in
    run)
      file="requirements-run.txt"
      modules="pybind11, scikit_build_core, numpy, pandas, networkx, tqdm, matplotlib" ;;
    test)
      file="requirements-dev.txt"
      modules="pybind11, scikit_build_core, numpy, pandas, networkx, tqdm, matplotlib, pytest, scipy, arviz, mypy, dask, distributed, sphinx, numpydoc" ;;
    typing)
      file="requirements-typing.txt"
      modules="pybind11, scikit_build_core, numpy, pandas, networkx, tqdm, matplotlib, pytest, scipy, arviz, mypy, dask, distributed, sphinx, numpydoc" ;;
    *) echo "velt_install_requirements: run, test or typing, not '$level'" >&2; return 2 ;;
  esac
  local stamp="$VELT_VENV/${file%.txt}.sha256" hash
  # The file and the files it includes (-r): typing includes dev, dev includes run.
  hash="$(cd "$VELT_ROOT" && cat "$file" requirements-run.txt \
    $([ "$level" = typing ] && echo requirements-dev.txt) | sha256sum | cut -d' ' -f1)"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$hash" ] \
     || ! python -c "import $modules" >/dev/null 2>&1 \
     || { [ "$level" = typing ] && [ ! -x "$VELT_VENV/bin/basedpyright" ]; } \
     || ! python -c 'import pybind11, sys; sys.exit(int(pybind11.version_info[0] < 3))'; then
    echo "== installing the Python packages of $file"
    python -m pip install --quiet --upgrade pip
    python -m pip install --quiet -r "$VELT_ROOT/$file"
    echo "$hash" >"$stamp"
  fi
  velt_install_build_tools
}

# CMake (3.24 or later) and Ninja build the module. The machine's own are linked
# into the venv's bin, seen through pyenv's shims: the build probes them with a
# timeout of a few seconds, which a shim can overrun on a busy machine. Only a
# machine without them gets them from PyPI (the CMake wheel alone is some 90 MB).
velt_install_build_tools() {
  local cmake ninja version
  cmake="$(velt_real_command cmake)" || cmake=""
  ninja="$(velt_real_command ninja)" || ninja=""
  version="$("${cmake:-false}" --version 2>/dev/null | awk 'NR == 1 {print $3}')" || version=""
  if [ -n "$version" ] && printf '3.24\n%s\n' "$version" | sort -V -C \
     && [ -n "$ninja" ] && "$ninja" --version >/dev/null 2>&1; then
    [ "$cmake" = "$VELT_VENV/bin/cmake" ] || ln -sf "$cmake" "$VELT_VENV/bin/cmake"
    [ "$ninja" = "$VELT_VENV/bin/ninja" ] || ln -sf "$ninja" "$VELT_VENV/bin/ninja"
    return 0
  fi
  echo "== installing CMake and Ninja into the virtual environment"
  local link
  for link in "$VELT_VENV/bin/cmake" "$VELT_VENV/bin/ninja"; do
    if [ -L "$link" ]; then rm -f "$link"; fi
  done
  python -m pip install --quiet "cmake>=3.24" ninja
}

# The executable a command name runs: the file itself, or the one behind a pyenv shim.
velt_real_command() {
  local path
  path="$(command -v "$1" 2>/dev/null)" || return 1
  case "$path" in
    */shims/*) pyenv which "$1" 2>/dev/null ;;
    *) readlink -f "$path" ;;
  esac
}

# GoogleTest comes from Debian; only the test command needs it.
need_gtest() {
  [ ! -f /usr/include/gtest/gtest.h ] && return 0
  ! ls /usr/lib/*/libgtest.a /usr/lib/libgtest.a >/dev/null 2>&1 && ! ls /usr/src/googletest >/dev/null 2>&1
}

velt_install_gtest() {
  if need_gtest; then
    echo "== installing GoogleTest (libgtest-dev)"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq libgtest-dev >/dev/null
  fi
}

# Builds and installs the module into the venv; with "tests" the same CMake tree also
# builds the GoogleTest executables, so the sources compile once.
velt_build() {
  local tests="${1:-OFF}"
  echo "== building _velt (tests: $tests)"
  python -m pip install --quiet --no-build-isolation "$VELT_ROOT" \
    -C build-dir="$VELT_BUILD_DIR" \
    -C cmake.define.VELT_BUILD_TESTS="$tests"
}

# Configures and builds an instrumented tree with the given sanitizers, e.g.
# `velt_build_sanitized asan address,undefined` (the module and every C++ test)
# or `velt_build_sanitized tsan thread test_fitting` (the named targets only). It
# is kept apart from the release tree so neither rebuilds the other; the module
# lands in build/<name> and is imported from there by velt_with_asan.
velt_build_sanitized() {
  local name="$1" sanitizers="$2"
  shift 2
  local dir="$VELT_ROOT/build/$name" targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  echo "== building _velt and the C++ tests with -fsanitize=$sanitizers in build/$name"
  cmake -S "$VELT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELT_BUILD_TESTS=ON -DVELT_SANITIZE="$sanitizers" \
    -DPython_EXECUTABLE="$(command -v python)" \
    -Dpybind11_DIR="$(python -m pybind11 --cmakedir)" >/dev/null
  cmake --build "$dir" -j 2 "${targets[@]}"
}

# Runtime settings under which any sanitizer report ends the process with a
# non-zero status. CPython's own allocations are not leak-checked.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Runs a command (python, pytest, the fuzz harness) against the ASan+UBSan module
# of build/asan: the sanitizer runtimes are preloaded ahead of the uninstrumented
# interpreter and the instrumented module is found before the installed one.
velt_with_asan() {
  LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
    PYTHONPATH="$VELT_ROOT/build/asan${PYTHONPATH:+:$PYTHONPATH}" "$@"
}
