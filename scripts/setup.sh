#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Parmit214.
# Quiet and quick when everything is already there.
#   scripts/setup.sh --windows   (or PARMIT_WINDOWS=1) also the Windows cross build: MinGW-w64
#                                (with windres), Wine for its tests, GoogleTest's sources (preset
#                                windows), NSIS for the installer, the locales for a Russian
#                                Windows under Wine
#   scripts/setup.sh --package   also what scripts/package_test.sh checks the Debian packages
#                                with: lintian, hardening-check, desktop-file-validate, xprop
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev python3
  qt6-translations-l10n
  xvfb xauth fonts-dejavu-core
  dpkg-dev file
  poppler-utils
  bash-completion
)
for arg in "$@"; do
  case $arg in
    --windows) PARMIT_WINDOWS=1 ;;
    --package) packages+=(lintian devscripts desktop-file-utils x11-utils man-db) ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "${PARMIT_WINDOWS:-0}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest xz-utils nsis locales)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
