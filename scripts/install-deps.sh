#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages pellix-config needs to build, run and test.
# Installs only what is missing, so it is safe to run again: when everything
# is there it changes nothing and needs no root, sudo or network.
#   --test  also what the end-to-end, accessibility and Ansible checks and
#           the fuzz targets (clang with libFuzzer) use
#   --package  also what the Debian package is made with (ansible-galaxy
#           builds the Ansible collection's archive it carries)
#   --list  print the package names, one a line, and install nothing
set -euo pipefail

test_packages=false
package_packages=false
list_only=false
for arg in "$@"; do
    case "$arg" in
        --test) test_packages=true ;;
        --package) package_packages=true ;;
        --list) list_only=true ;;
        *) echo "install-deps.sh: unknown option $arg (known: --test, --package, --list)" >&2; exit 2 ;;
    esac
done

# Real package names only: a virtual name (one that another package merely
# provides) is never "installed" in dpkg's eyes, so it would look missing on
# every run.
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    qt6-qpa-plugins libqt6svg6 fonts-dejavu-core fonts-liberation2 fonts-wine
    breeze-icon-theme # the message boxes' icons on a scaled screen (libqt6svg6 draws them)
    libgtest-dev
)
if $test_packages; then
    # What the end-to-end and accessibility checks use.
    packages+=(xvfb xauth x11-utils imagemagick dbus dbus-x11 at-spi2-core python3-pyatspi
        lintian desktop-file-utils appstream dpkg-dev # and the package check
        ansible-core # ansible-playbook for the Ansible module's tests
        ansible-mitogen # the fleet benchmark's comparison of Ansible strategies
        ser2net openssl # a serial port server on 127.0.0.1 for the network port tests
        python3-jsonschema # the profile schema against the profiles written
        pylint pycodestyle yamllint python3-voluptuous # the Ansible collection's checks
        bash-completion # the completion, loaded as a shell loads it
        clang libclang-rt-14-dev) # the fuzz preset: clang and its libFuzzer
fi

if $package_packages && ! $test_packages; then
    packages+=(ansible-core)
fi

if $list_only; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing+=("$p") ;;
    esac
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
