#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Sourced by ./run and ./test; safe to run again and again.
TOLM_PACKAGES=(g++ cmake make pkg-config qt6-base-dev libssl-dev openssl libfmt-dev
  libsimpleini-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-dejavu-core
  nlohmann-json3-dev libcli11-dev)

tolm_install_deps() {
  local missing=() p
  for p in "${TOLM_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Packages missing (${missing[*]}); run as root to install them." >&2; return 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || return 1
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}
