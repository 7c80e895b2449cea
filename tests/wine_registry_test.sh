#!/bin/sh
# The window's settings in Wine's registry: a value of the wrong kind falls back to its default
# while the others load, and all are written back with their kinds when the window closes.
#   wine_registry_test.sh WINE INSTALL_FOLDER   (WINEPREFIX set)
set -eu
wine=$1
folder=$2
key='HKLM\SOFTWARE\Veldo\Parmit214'
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
"$wine" reg add "$key" /v Timeout /t REG_SZ /d abc /f >/dev/null
"$wine" reg add "$key" /v Echo /t REG_DWORD /d 1 /f >/dev/null
cd "$folder"
"$wine" ./Parmit214.exe --first-paint -platform offscreen >/dev/null
out=$("$wine" reg query "$key" | tr -d '\r')
echo "$out"
fail=0
for want in 'Timeout +REG_DWORD +0x190' 'Echo +REG_DWORD +0x1' 'Verify +REG_DWORD +0x1' 'Port +REG_SZ' \
    'Geometry +REG_BINARY' 'Id +REG_SZ' 'ConfigFolder +REG_SZ'; do
  echo "$out" | grep -Eq "^ +$want( |\$)" || { echo "not in the registry: $want" >&2; fail=1; }
done
exit $fail
