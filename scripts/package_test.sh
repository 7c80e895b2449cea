#!/usr/bin/env bash
# The Debian packages as a user meets them (CI runs it, as root): built by scripts/package.sh,
# lintian clean of errors and warnings, hardened, each installed alone with apt-get and removed
# again. parmit214-cli pulls no Qt package; the installed command line reads the installed
# emulator; the manual pages read without warnings; every program says the package's version,
# the window without a display too, and its --help as well; the completion offers a command's own
# options; the window's X11 class is the desktop entry's.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package_test: $*" >&2
  exit 1
}

scripts/setup.sh --package
mapfile -t debs < <(scripts/package.sh)
deb() { printf '%s\n' "${debs[@]}" | grep "/$1_[^/]*\.deb\$"; }
for p in parmit214 parmit214-cli veldo-emu; do
  [ -f "$(deb $p)" ] || fail "no package $p among: ${debs[*]}"
done

lintian --fail-on error,warning "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "${debs[@]}" >/dev/null 2>&1 || fail "lintian found errors or warnings"

# Nothing of Qt below the command line's dependencies, however deep.
depends=$(dpkg-deb -f "$(deb parmit214-cli)" Depends | sed 's/([^)]*)//g; s/,/ /g; s/|/ /g')
qt=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $depends | grep -Ei '^[a-z0-9.+-]*qt' || true)
[ -z "$qt" ] || fail "parmit214-cli pulls Qt in: $qt"

remove_all() {
  local p
  for p in parmit214 parmit214-cli veldo-emu; do
    ! dpkg -s $p >/dev/null 2>&1 || dpkg --purge $p >/dev/null
  done
}
remove_all
trap remove_all EXIT
export DEBIAN_FRONTEND=noninteractive

check_installed() {  # package, its program
  local files
  files=$(dpkg -L "$1")
  hardening-check --nocfprotection --quiet "/usr/bin/$2" || fail "$2 is not hardened"
  local page="/usr/share/man/man1/$2.1.gz"
  echo "$files" | grep -qx "$page" || fail "$1 has no manual page $page"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  # Without a display too: the window's --version needs none.
  local version
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$2" --version) ||
    fail "$2 --version failed"
  [[ $version == *"$(dpkg-deb -f "$(deb "$1")" Version)" ]] ||
    fail "$2 --version says '$version', not the package's version"
}

# Each package alone on a machine that has none of them.
for p in parmit214-cli veldo-emu parmit214; do
  apt-get install -y -qq --no-install-recommends "./$(deb $p)" >/dev/null
  for other in parmit214 parmit214-cli veldo-emu; do
    [ $other = $p ] || ! dpkg -s $other >/dev/null 2>&1 || fail "$p brought $other along"
  done
  case $p in
    parmit214-cli)
      check_installed $p parmit214-cli
      ldd /usr/bin/parmit214-cli | grep -qi qt && fail "parmit214-cli links Qt"
      # shellcheck disable=SC1091
      offered=$(bash -c 'source /usr/share/bash-completion/bash_completion
        source /usr/share/bash-completion/completions/parmit214-cli
        COMP_WORDS=(parmit214-cli write --); COMP_CWORD=2; COMP_LINE="parmit214-cli write --"
        COMP_POINT=${#COMP_LINE}; _parmit214_cli; echo "${COMPREPLY[*]}"')
      for option in --from --no-verify --port; do
        [[ " $offered " == *" $option "* ]] || fail "completion of 'write --' lacks $option: $offered"
      done
      [[ " $offered " != *" --json "* ]] || fail "completion of 'write --' offers read's --json"
      ;;
    veldo-emu)
      check_installed $p veldo-emu
      ;;
    parmit214)
      check_installed $p Parmit214
      desktop-file-validate /usr/share/applications/parmit214.desktop
      env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM Parmit214 --help | grep -q -- --port ||
        fail "Parmit214 --help without a display failed"
      class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/parmit214.desktop)
      # The class the window system sees, read from the window as it appears on a virtual display.
      seen=$(XDG_CONFIG_HOME=$(mktemp -d) xvfb-run -a sh -c 'Parmit214 & pid=$!
        for _ in $(seq 300); do
          for id in $(xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) .*/\1/p"); do
            xprop -id "$id" WM_CLASS 2>/dev/null | grep -o "\"[^\"]*\"\$" | tr -d "\"" |
              grep . && { kill $pid; exit 0; }
          done
          sleep 0.1
        done; kill $pid; exit 1' | head -1) || true
      [ -n "$class" ] && [ "$seen" = "$class" ] ||
        fail "the window's class '$seen' is not the desktop entry's StartupWMClass '$class'"
      ;;
  esac
  apt-get remove -y -qq --purge $p >/dev/null
  ! dpkg -s $p >/dev/null 2>&1 || fail "$p still installed after apt-get remove"
  [ ! -e "/usr/share/doc/$p" ] || fail "/usr/share/doc/$p left after removing $p"
done

# The installed command line against the installed emulator.
apt-get install -y -qq --no-install-recommends "./$(deb parmit214-cli)" "./$(deb veldo-emu)" >/dev/null
link=$(mktemp -u /tmp/parmit-package-XXXXXX)
veldo-emu --link "$link" >/dev/null &
emu=$!
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
out=$(parmit214-cli read-id --port "$link") || fail "parmit214-cli read-id on the installed emulator failed"
kill $emu
wait $emu 2>/dev/null || true
echo "$out" | grep -q 12345 || fail "read-id printed: $out"
echo "package_test: 3 packages built, lintian clean, each installed alone and removed"
