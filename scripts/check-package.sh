#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, installs it and
# checks the installed copy: versions, an example run with its files in the
# user's data folder, the desktop entry and the man pages. lintian must find
# no error or warning in the package.
# As root it installs with apt-get (dependencies resolved as on a fresh
# machine) and removes the package afterwards; otherwise it unpacks the
# package into a scratch root with dpkg -x.
# usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" --target package >/dev/null
deb=$(ls -t "$build"/corvane_*_*.deb | head -n 1)
echo "package: $deb"
if command -v lintian >/dev/null; then
  # Errors and warnings fail; informational tags are printed only.
  lintian --fail-on error,warning "$deb"
else
  echo "lintian is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" </dev/null >/dev/null
  trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq corvane </dev/null >/dev/null; rm -rf "$scratch"' EXIT
  root=
else
  dpkg -x "$deb" "$scratch/root"
  root=$scratch/root
fi
bin=$root/usr/bin
doc=$root/usr/share/doc/corvane

"$bin/corvane-run" --version
"$bin/corvane" --version
desktop-file-validate "$root/usr/share/applications/corvane.desktop"
# The menu entry offers itself for box scripts only, not for every JavaScript file.
if grep -Eq '^MimeType=.*(application|text)/javascript' "$root/usr/share/applications/corvane.desktop"; then
  echo "the desktop entry claims every JavaScript file" >&2
  exit 1
fi
grep -q 'text/x-corvane-script' "$root/usr/share/mime/packages/corvane-script.xml"
test -s "$root/usr/share/icons/hicolor/64x64/apps/corvane.png"
# The man pages come from the option tables: an option of --help is on the page.
zcat "$root/usr/share/man/man1/corvane-run.1.gz" | grep -q -- 'expect\\-text'
zcat "$root/usr/share/man/man1/corvane.1.gz" | grep -q -- 'screenshot'
# Both pages say where the manual is and every exit status.
for page in corvane corvane-run; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '/usr/share/doc/corvane/manual/'
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -qi '^\.SH.*EXIT STATUS'
done
for status in 64 66 73 10 42; do
  zcat "$root/usr/share/man/man1/corvane-run.1.gz" | grep -q -- "$status"
done
test -s "$doc/copyright"
zcat "$doc/changelog.gz" | head -n 1 | grep -q '^corvane ('
test -s "$doc/manual/index.md"

# An example from the installed copy; an installed copy keeps the box's files
# in $XDG_DATA_HOME/corvane and says so once in the log.
export XDG_DATA_HOME=$scratch/data
log=$(cd "$scratch" && "$bin/corvane-run" --timeout 10 "$doc/examples/hello.js" 2>/dev/null)
echo "$log" | grep -q 'SCRIPT END'
if [ -z "$root" ]; then
  echo "$log" | grep -q "storage folders are in $XDG_DATA_HOME/corvane"
  # A script that needs no device runs without Qt, and says so too: its log
  # and status are the Qt runner's, with the user's data folder named by
  # $XDG_DATA_HOME or by $HOME.
  printf 'print("plain");\n' > "$scratch/plain.js"
  mkdir -p "$scratch/home"
  for env in "XDG_DATA_HOME=$XDG_DATA_HOME" "XDG_DATA_HOME= HOME=$scratch/home" "CORVANE_STORAGE=$scratch/data"; do
    plain=$(env $env "$bin/corvane-run" "$scratch/plain.js" 2>&1; echo "status $?")
    full=$(env $env CORVANE_FULL_RUNNER=1 "$bin/corvane-run" "$scratch/plain.js" 2>&1; echo "status $?")
    test "$plain" = "$full"
    echo "$plain" | grep -q '^plain'
    if env $env LD_DEBUG=files "$bin/corvane-run" "$scratch/plain.js" 2>&1 | grep -q 'libQt6Core'; then
      echo "an installed plain run ($env) loaded Qt" >&2
      exit 1
    fi
  done
  if echo "$plain" | grep -q "storage folders are in"; then
    echo "a run with CORVANE_STORAGE named the user's data folder" >&2
    exit 1
  fi
  env XDG_DATA_HOME= HOME="$scratch/home" "$bin/corvane-run" "$scratch/plain.js" | grep -q "storage folders are in $scratch/home/.local/share/corvane"
  "$bin/corvane-run" "$scratch/plain.js" | grep -q "storage folders are in $XDG_DATA_HOME/corvane"
  printf 'File.writefile("1", "kept");\n' > "$scratch/keep.js"
  "$bin/corvane-run" "$scratch/keep.js" >/dev/null
  test "$(cat "$XDG_DATA_HOME/corvane/INNER/1")" = kept
fi
# The installed host libraries load from the installed copy: a host socket
# opens, the host's serial ports are listed, and nothing is missing.
printf "Net.init();\nNet.connect(0, '127.0.0.1', 9, 'udp');\nprint('udp', Event.get().event);\n" > "$scratch/udp.js"
log=$("$bin/corvane-run" "$scratch/udp.js" 2>"$scratch/stderr")
echo "$log" | grep -q '^udp 2 '
"$bin/corvane-run" --list-ports >/dev/null 2>>"$scratch/stderr"
if [ -s "$scratch/stderr" ]; then
  cat "$scratch/stderr" >&2
  exit 1
fi
echo "package checked."
