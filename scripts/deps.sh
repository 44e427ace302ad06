#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing. clang-format-14
# is the one formatter version scripts/check_format.sh accepts.
set -euo pipefail
pkgs=(cmake ninja-build g++ make pkg-config libgtest-dev libstb-dev curl
      fonts-dejavu-core fonts-nanum libssl-dev ca-certificates openssl libcrypt-dev
      clang libclang-rt-14-dev clang-format-14 python3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
