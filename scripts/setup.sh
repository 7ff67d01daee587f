#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test vostrel.
# Runs apt-get only when a package is missing: directly as root, otherwise
# through sudo when it works without a password prompt.  Anything else stops
# with the command to run by hand and a non-zero exit.
set -euo pipefail
packages=(g++ cmake pkg-config make libpcre2-dev libgtest-dev libbenchmark-dev
          python3 python3-dev python3-pytest python3-numpy python3-setuptools python3-wheel python3-pip python3-venv)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
((${#missing[@]})) || exit 0

# Stops with `$1`, the missing packages and the command that installs them
# (as root, or with the prefix `$2`, such as sudo).
fail() {
  echo "setup.sh: $1" >&2
  echo "setup.sh: missing packages: ${missing[*]}" >&2
  echo "setup.sh: install them ${2:+with }${2:-as root}, then run this again:" >&2
  echo "    ${2:+$2 }apt-get update && ${2:+$2 }apt-get install -y ${missing[*]}" >&2
  exit 1
}

command -v apt-get >/dev/null || fail "apt-get not found; this script sets up Debian and its derivatives"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
elif command -v sudo >/dev/null; then
  fail "not running as root, and sudo asks for a password" "sudo"
else
  fail "not running as root, and sudo is not installed"
fi

# Waits for the package manager's lock rather than failing while another
# install runs.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

echo "Installing: ${missing[*]}"
apt_get update -qq || fail "apt-get update failed (exit $?)"
apt_get install -y -qq "${missing[@]}" || fail "apt-get install failed (exit $?)"

still=()
for p in "${missing[@]}"; do
  installed "$p" || still+=("$p")
done
if ((${#still[@]})); then
  missing=("${still[@]}")
  fail "apt-get finished, but packages are still not installed"
fi
