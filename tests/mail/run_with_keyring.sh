#!/bin/sh
# Runs the given test program inside a private D-Bus session with a fresh, unlocked GNOME
# keyring, so that the Secret Service path is tested for real. Used as:
#   dbus-run-session -- run_with_keyring.sh PROGRAM ARGS...
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home"
eval "$(printf 'keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
export TOLVANE_TEST_SECRET_SERVICE=1
"$@"
