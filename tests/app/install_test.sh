#!/usr/bin/env bash
# install_test.sh BUILD_DIR MIME_PROBE
set -euo pipefail
build=$(realpath "$1") probe=$(realpath "$2")
work=$(mktemp -d)
running=
cleanup() {
  [ -n "$running" ] && kill "$running" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
# The AppStream id as configured (TOLVANE_APPSTREAM_ID) names the metainfo file.
appstream_id=$(sed -n 's/^TOLVANE_APPSTREAM_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$appstream_id" ] || fail "no TOLVANE_APPSTREAM_ID in $build/CMakeCache.txt"
cmake --install "$build" --prefix "$prefix" >/dev/null
# The network module, among the architecture's libraries where it has one.
module=$(cd "$prefix" && ls lib/*/tolvane/tolvane_net.so lib/tolvane/tolvane_net.so 2>/dev/null | head -1 || true)
[ -n "$module" ] || fail "the network module is not installed"

# Everything in its standard place.
for f in bin/tolvane bin/pgpcompat $module \
  share/tolvane/slx.ini share/tolvane/english.lng share/tolvane/help/index.html \
  share/applications/tolvane.desktop share/metainfo/"$appstream_id".metainfo.xml \
  share/mime/packages/tolvane-package.xml share/icons/hicolor/scalable/apps/tolvane.svg \
  share/man/man1/tolvane.1.gz share/man/man1/pgpcompat.1.gz; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
for size in 16 24 32 48 64 128 256; do
  f=$prefix/share/icons/hicolor/${size}x$size/apps/tolvane.png
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$f" | awk '{print $1 "x" $2}')" = "${size}x$size" ] || fail "$f is not $size px"
done
for lng in "$build"/share/tolvane/*.lng; do
  [ -e "$prefix/share/tolvane/$(basename "$lng")" ] || fail "$(basename "$lng") not installed"
done
# No path of the build is compiled in or left in a run path (debug data aside; a sanitizer
# build names its sources in the sanitizers' tables, so it is not checked).
[ "${TOLVANE_SANITIZED:-0}" = 1 ] || for f in bin/tolvane bin/pgpcompat $module; do
  strip --strip-debug -o "$work/stripped" "$prefix/$f"
  ! grep -q -F "$build" "$work/stripped" || fail "$f names the build folder"
done
zcat "$prefix/share/man/man1/tolvane.1.gz" | grep -q '^\.TH TOLVANE 1' || fail "tolvane.1"

# The programs answer on the terminal without a window or a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tolvane" --version | grep -qx 'tolvane [0-9.]*' || fail "tolvane --version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tolvane" --help | grep -q 'Usage: tolvane' || fail "tolvane --help"
PGPPATH=$work/none "$prefix/bin/pgpcompat" --version | grep -qx 'pgpcompat [0-9.]*' || fail "pgpcompat --version"
[ ! -e "$work/none" ] || fail "pgpcompat --version made a PGP home"

# A first start on a fresh account: the program folder is seeded from the installed data and
# the window paints.
home=$work/home
mkdir -p "$home" -m 700 "$work/pgp" "$work/run"
chmod 700 "$work/run"
run() { env -u TOLVANE_HOME HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_RUNTIME_DIR="$work/run" PGPPATH="$work/pgp" "$@"; }
out=$(TOLVANE_EXIT_AFTER_START=1 run "$prefix/bin/tolvane")
[ "$(echo "$out" | tail -1)" = shown ] || fail "first start printed '$out'"
app=$home/.config/tolvane
for f in slx.ini english.lng tagline.txt; do [ -e "$app/$f" ] || fail "$f not seeded"; done
[ "$(stat -c %a "$app")" = 700 ] || fail "the settings folder is open to others"
[ -d "$work/run/tolvane/tmp" ] || fail "no scratch folder in the runtime folder"
[ ! -e "$home/Tolvane Packages" ] || fail "the packages folder was made before its first use"
grep -q -F "$prefix/bin/pgpcompat" "$app/slx.ini" || fail "slx.ini does not name the installed pgpcompat"
! grep -q '{[A-Z]*}' "$app/slx.ini" || fail "slx.ini keeps a placeholder"

# One program per user: a later start hands its file to the running one and ends at once.
key=$work/friend.asc
printf -- '-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nxx\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n' > "$key"
(exec env -u TOLVANE_HOME HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_RUNTIME_DIR="$work/run" PGPPATH="$work/pgp" \
  TOLVANE_PROMPTS=stderr "$prefix/bin/tolvane" >/dev/null 2>"$work/first.err") &
running=$!
for _ in $(seq 100); do [ -S "$work/run"/tolvane-* ] 2>/dev/null && break; sleep 0.1; done
[ -S "$work/run"/tolvane-* ] || fail "the running program does not listen"
[ "$(stat -c %a "$work/run"/tolvane-*)" = 700 ] || [ "$(stat -c %a "$work/run"/tolvane-*)" = 600 ] || fail "socket open to others"
(cd "$work" && timeout 20 env -u TOLVANE_HOME HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_RUNTIME_DIR="$work/run" "$prefix/bin/tolvane" friend.asc) || fail "the later start did not end"
for _ in $(seq 100); do grep -q "$key" "$work/first.err" && break; sleep 0.1; done
grep -q "$key" "$work/first.err" || { cat "$work/first.err" >&2; fail "the running program did not offer the key file"; }
kill -0 "$running" || fail "the running program ended"
kill "$running"; wait "$running" 2>/dev/null || true
running=

# The desktop entry and the AppStream data validate.
desktop-file-validate "$prefix/share/applications/tolvane.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$appstream_id.metainfo.xml" || fail "AppStream data"

# The package file type: the database builds, and sample files get the right types.
mime=$work/xdg/mime
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$prefix/share/mime/packages/tolvane-package.xml" "$mime/packages/"
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database"
s=$work/samples
mkdir -p "$s"
printf 'Sealtrove Encrypted Package\r\n\r\nWARNING\r\n' > "$s/parcel.slx"
printf 'Sealtrove Encrypted Package\r\n\r\nWARNING\r\n' > "$s/parcel-without-name"
printf -- '-----BEGIN PGP MESSAGE-----\n\nhQ\n' > "$s/letter.asc"
cp "$key" "$s/friend.asc"
printf -- '-----BEGIN PGP SIGNATURE-----\n\niQ\n' > "$s/contract.sig"
printf '\x85\x01\x0c' > "$s/data.gpg"
printf '\x85\x01\x0c' > "$s/data.pgp"
printf 'just text\n' > "$s/notes.txt"
expected="contract.sig application/pgp-signature
data.gpg application/pgp-encrypted
data.pgp application/pgp-encrypted
friend.asc application/pgp-keys
letter.asc application/pgp-encrypted
notes.txt text/plain
parcel-without-name application/x-tolvane-package
parcel.slx application/x-tolvane-package"
got=$(XDG_DATA_DIRS=$work/xdg XDG_DATA_HOME=$work/none "$probe" "$s"/* | sort)
[ "$got" = "$expected" ] || fail "MIME types:
$got"
# Each type the desktop entry declares exists in the database.
for t in $(sed -n 's/^MimeType=//p' "$prefix/share/applications/tolvane.desktop" | tr ';' ' '); do
  grep -q "^$t\$" "$mime/types" || fail "$t is no known type"
done
echo "install test passed"
