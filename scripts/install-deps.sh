#!/usr/bin/env bash
# Installs the Debian 12 packages Quillon builds, runs and tests with. Idempotent: apt is only asked when a
# package is missing, so a second run costs a dpkg query.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev libqt6opengl6-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev liblcms2-dev
  libwebp-dev libheif-dev libpng-dev libgif-dev libarchive-dev liblzma-dev libzstd-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps fonts-dejavu-core fonts-noto-cjk fonts-nanum colord-data icc-profiles-free
  python3 curl libjpeg-turbo-progs imagemagick libvips-tools
  libgs-common xdg-utils openbox xdotool locales
  fonts-unfonts-core libarchive-tools
  libsodium-dev
  libimage-exiftool-perl
  qt6-translations-l10n
  python3-fusepy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
