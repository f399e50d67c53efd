#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package pellix-config_<version>_<arch>.deb at the top of
# this repository from a release build (the `package` CMake preset, built in
# build-package/). Installs what is missing first. Then:
#   sudo apt install ./pellix-config_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package
# CPack asks file(1) which installed files are programs, to hand those to
# dpkg-shlibdeps for the package's dependencies.
if ! command -v file >/dev/null; then
    echo "Installing: file"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends file
fi

# The files and folders in the package get the permissions they are made with.
umask 022
cmake --preset package >/dev/null
cmake --build --preset package -j"$(nproc)"
rm -f build-package/pellix-config_*.deb
cpack --preset package >/dev/null

debs=(build-package/pellix-config_*.deb)
rm -f pellix-config_*.deb
cp "${debs[0]}" .
deb=$(basename "${debs[0]}")
echo "Made $deb. Install it with:  sudo apt install ./$deb"
