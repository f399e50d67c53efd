#!/usr/bin/env bash
# Installs the Debian 12 packages pellix-config needs to build, run and test.
# Installs only what is missing, so it is safe to run again. Needs root or sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev libgl-dev
    qt6-qpa-plugins libqt6svg6 fonts-dejavu-core
    libgtest-dev
)
if [ "${1:-}" = "--test" ]; then
    # What the end-to-end and accessibility checks use.
    packages+=(xvfb xauth x11-utils imagemagick dbus dbus-x11 at-spi2-core python3-pyatspi
        lintian desktop-file-utils appstream dpkg-dev) # and the package check
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
