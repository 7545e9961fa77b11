#!/usr/bin/env bash
# Sets up everything tavrin needs on a Debian machine and installs it into a
# virtual environment (.venv, or $TAVRIN_VENV).
#
# Settings: TAVRIN_PYTHON  interpreter to build for (default: python3.10 on PATH,
#                          then pyenv's 3.10)
#           TAVRIN_VENV    virtual environment folder (default: .venv)
#           TAVRIN_CMAKE_DEFINES  extra -D options, space separated
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES="g++ cmake ccache libeigen3-dev nlohmann-json3-dev libboost-dev zlib1g-dev \
  libccd-dev libnanoflann-dev libassimp-dev libqhull-dev"
# The C++ tests and benchmarks: the test framework and the reference libraries
# the core is checked against (never linked into the library).
case " ${TAVRIN_CMAKE_DEFINES:-} " in
  *" TAVRIN_BUILD_TESTS=ON "*|*" TAVRIN_BUILD_BENCH=ON "*)
    APT_PACKAGES="$APT_PACKAGES doctest-dev libfcl-dev libompl-dev" ;;
esac

missing=()
for p in $APT_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null; then
      apt-get update -q >/dev/null
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
    fi
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

find_python() {
  if [ -n "${TAVRIN_PYTHON:-}" ]; then echo "$TAVRIN_PYTHON"; return; fi
  if python3.10 -c 'import sys' >/dev/null 2>&1; then command -v python3.10; return; fi
  local root
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  local candidate
  candidate=$(ls -d "$root"/versions/3.10.*/bin/python3.10 2>/dev/null | sort -V | tail -n 1)
  if [ -n "$candidate" ]; then echo "$candidate"; return; fi
  echo "No Python 3.10 found; set TAVRIN_PYTHON to an interpreter." >&2
  exit 1
}

PYTHON=$(find_python)
VENV=${TAVRIN_VENV:-.venv}
want=$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
if [ -x "$VENV/bin/python" ]; then
  have=$("$VENV/bin/python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  [ "$have" = "$want" ] || rm -rf "$VENV" build/wheel
fi
[ -x "$VENV/bin/python" ] || "$PYTHON" -m venv "$VENV"
"$VENV/bin/python" -m pip install -q --disable-pip-version-check --upgrade "pip>=23.1" 2>&1 | grep -v "^WARNING: Location" || true

"$VENV/bin/python" -m pip install -q --disable-pip-version-check \
  "pybind11==3.0.1" "scikit-build-core>=0.10" ninja numpy pytest websockets ruckig toppra 2>&1 \
  | grep -v "^WARNING: Location" || true

defines=()
for d in ${TAVRIN_CMAKE_DEFINES:-}; do defines+=("--config-settings=cmake.define.${d}"); done
"$VENV/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation \
  "${defines[@]}" . 2>&1 | grep -v "^WARNING: Location" || true
"$VENV/bin/python" -c 'import tavrin' 
