#!/bin/sh
# Runs the Python client's tests with pytest against hitname-replay. CTest
# runs this as the test python_client.
#   run-tests.sh PYTHON HITNAME_REPLAY
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
python="$1"
replay="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
"$python" -c 'import pytest' 2>/dev/null ||
  { echo "pytest is missing for $python: scripts/setup.sh installs python3-pytest" >&2; exit 1; }
"$python" -m pip --version >/dev/null 2>&1 ||
  { echo "pip is missing for $python: scripts/setup.sh installs python3-pip" >&2; exit 1; }
"$python" -c 'import venv, ensurepip' 2>/dev/null ||
  { echo "venv or ensurepip is missing for $python: scripts/setup.sh installs python3-venv" >&2; exit 1; }
# A scratch folder of its own, so that runs from other checkouts at the
# same time never clean up each other's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$here"
HITNAME_REPLAY="$replay" HITNAME_SOURCE_DIR="$(cd "$here/../.." && pwd)" \
  PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider --basetemp "$scratch/pytest" tests
