#!/usr/bin/env bash
# Installs the build, test and demo dependencies that are missing.
# Runs apt-get update only when something has to be installed.
set -euo pipefail

packages=(
  cmake g++ pkg-config
  qt6-base-dev qt6-tools-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev qt6-translations-l10n
  libsqlitecpp-dev libsqlite3-dev sqlite3
  libjsoncpp-dev libcurl4-openssl-dev curl libzip-dev unzip zip
  libboost-dev libexpat1-dev libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib
  xvfb xauth x11-apps x11-utils imagemagick xdotool
  fonts-noto-cjk
  libreoffice-writer libreoffice-calc libreoffice-impress python3-uno libreoffice-gtk3
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
