# shellcheck shell=bash
# Sourced first by the Windows scripts (build-windows.sh, package-windows.sh, windows-*.sh,
# window-snapshot-windows.sh, build-fbclient-dll.sh): strict mode, the source root as the current
# folder, and the steps each of them otherwise wrote out again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Installs those of the Debian packages named that are missing, as root or through sudo; what apt
# says goes to stderr, so that a script's output stays its own.
install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -q >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
}

# Ends with a message unless each file named was built by scripts/build-windows.sh.
require_built() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || { echo "no $f: run scripts/build-windows.sh first" >&2; exit 1; }
  done
}

# Wine's own settings folder beside the build (the user's is never touched), without its debug
# chatter.
use_wine_prefix() {
  export WINEPREFIX=$1/wine WINEDEBUG=-all
}

# Ends a Wine server left running for the prefix (the build's) and waits until it is gone.
end_wine_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
