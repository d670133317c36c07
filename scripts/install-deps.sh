#!/bin/bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make g++ libgtest-dev googletest
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix mingw-w64-tools
  libwine-dev wine wine64 wine32:i386 xvfb xauth
  openssl libgnutls30 libgnutls30:i386
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing=(force-update)
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi
# The posix-thread variants are what std::thread and static linking need.
for t in x86_64-w64-mingw32 i686-w64-mingw32; do
  update-alternatives --set $t-g++ /usr/bin/$t-g++-posix >/dev/null 2>&1 || true
  update-alternatives --set $t-gcc /usr/bin/$t-gcc-posix >/dev/null 2>&1 || true
done
