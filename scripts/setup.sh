#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test vostrel.
set -euo pipefail
packages=(g++ cmake pkg-config make libpcre2-dev libgtest-dev libbenchmark-dev
          python3 python3-dev python3-pytest python3-numpy python3-setuptools python3-wheel python3-pip python3-venv)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
