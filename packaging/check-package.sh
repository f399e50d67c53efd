#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package the way a package is checked: makes it with CPack
# from a built tree into a temporary folder, unpacks it there with dpkg-deb
# (nothing is installed on this machine), runs the unpacked programs, and
# validates the desktop entry, the AppStream metainfo and the package itself.
#
#   check-package.sh BUILD_DIR CHECK_DIR VERSION
#
# BUILD_DIR is a configured and built tree; CHECK_DIR holds the metainfo
# rendered with a stand-in screenshot address; VERSION is the project's.
# Exits 77 (skipped) when a tool is missing: scripts/install-deps.sh --test
# installs them.
set -euo pipefail

build=$1
check=$2
version=$3

missing=()
for tool in cpack file dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian desktop-file-validate \
    appstreamcli man col ansible-galaxy ansible-doc; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "skipped: missing ${missing[*]} (scripts/install-deps.sh --test installs them)"
    exit 77
fi

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# --- Make and unpack --------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
fi
deb="$work/out/pellix-config_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    cat "$work/cpack.log"
    echo "FAIL: no $(basename "$deb") among: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
    exit 1
fi
echo "made $(basename "$deb") ($(stat -c %s "$deb") bytes)"
root="$work/root"
dpkg-deb -x "$deb" "$root"

# --- Control fields ------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pellix-config ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ -z "$(field Homepage)" ] || fail "unexpected Homepage field"
depends=$(field Depends)
echo "Depends: $depends"
# The first two come from dpkg-shlibdeps; the others are loaded at run time
# and must be named by hand.
for package in libqt6widgets6 fonts-liberation2 fonts-wine qt6-qpa-plugins \
    libqt6svg6 breeze-icon-theme; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done

# --- Files -------------------------------------------------------------------
doc=usr/share/doc/pellix-config
for file in usr/bin/pellix-config usr/bin/pellix-ups-sim \
    usr/share/applications/pellix-config.desktop \
    usr/share/icons/hicolor/scalable/apps/pellix-config.svg \
    usr/share/man/man1/pellix-config.1.gz usr/share/man/man1/pellix-ups-sim.1.gz \
    $doc/copyright $doc/changelog.gz $doc/README.md $doc/fleet.md \
    usr/share/bash-completion/completions/pellix-config \
    usr/share/pellix-config/profile.schema.json; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# What the program does, for the Ansible module: without it the module
# starts the program twice per unit.
[ -f "$root/usr/share/pellix-config/features" ] || fail "the package lacks /usr/share/pellix-config/features"
# Every file or folder under docs/ that the README and the fleet guide name
# is where they say, beside them: a reader of the installed guides must not
# be sent to what the package lacks.
for guide in README.md fleet.md; do
    [ -f "$root/$doc/$guide" ] || continue
    for path in $(grep -oE 'docs/[A-Za-z0-9_./-]*[A-Za-z0-9_/]' "$root/$doc/$guide" | sort -u); do
        [ -e "$root/$doc/$path" ] || fail "$guide points at $path, which the package lacks in /$doc"
    done
done
for file in behaviour.md reliability.md performance.md fleet.md screenshots/main-window.png; do
    [ -f "$root/$doc/docs/$file" ] || fail "the package lacks /$doc/docs/$file"
done
grep -qx 'License: GPL-3.0-or-later' "$root/$doc/copyright" ||
    fail "the copyright file does not say GPL-3.0-or-later"
bash -n "$root/usr/share/bash-completion/completions/pellix-config" ||
    fail "the bash completion does not parse"

# --- The Ansible collection ------------------------------------------------------
# Installed offline from the package's archive, as the fleet guide says, and
# documented by ansible-doc from there.
archives=("$root/$doc"/pellix-ups-*.tar.gz)
if [ ! -f "${archives[0]}" ]; then
    fail "the package lacks the Ansible collection's archive in /$doc"
else
    export HOME="$work/home" ANSIBLE_HOME="$work/home/.ansible"
    if ! out=$(ansible-galaxy collection install --offline -p "$work/collections" \
        "${archives[0]}" 2>&1); then
        fail "ansible-galaxy could not install $(basename "${archives[0]}"): $out"
    else
        for module in config config_info; do
            upper=$(tr a-z A-Z <<<"pellix.ups.$module")
            if ! out=$(ANSIBLE_COLLECTIONS_PATH="$work/collections" \
                ansible-doc "pellix.ups.$module" 2>&1) || ! grep -q "$upper" <<<"$out"; then
                fail "ansible-doc pellix.ups.$module on the installed collection: $out"
            fi
        done
    fi
fi
changelog_version=$(zcat "$root/$doc/changelog.gz" >"$work/changelog" &&
    dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's newest entry is $changelog_version, the package is $version" \
        "(add an entry to packaging/changelog.in)"

# --- The unpacked programs -------------------------------------------------------
# The programs run from the unpacked tree with the system's Qt, and with no
# display at all: --version, --help and --list-ports must answer anywhere.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/xdg-runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
program="$root/usr/bin/pellix-config"
simulator="$root/usr/bin/pellix-ups-sim"

if out=$("$program" --version 2>&1); then
    [ "$out" = "pellix-config $version" ] || fail "--version printed '$out'"
else
    fail "pellix-config --version failed: $out"
fi
help=$("$program" --help 2>&1) || fail "pellix-config --help failed: $help"
# --list-ports came with port discovery: run it where --help offers it.
if grep -q -- '--list-ports' <<<"$help"; then
    "$program" --list-ports >"$work/ports" 2>&1 || fail "pellix-config --list-ports failed: $(cat "$work/ports")"
fi
simhelp=$("$simulator" --help 2>&1) || fail "pellix-ups-sim --help failed: $simhelp"

# --- The window, through its library -----------------------------------------
# The window lives in a library the program loads only when a window is
# wanted, looked for at the installed place relative to the program. The
# unpacked program opens its window (offscreen, on --demo's simulated UPS)
# through the library this package ships; the loader's account says which
# file it took.
library=$(cd "$root" && find usr/lib -name pellix-config-window.so -type f)
if [ -z "$library" ]; then
    fail "the package lacks the window library pellix-config-window.so under /usr/lib"
else
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen LD_DEBUG=files \
        LD_DEBUG_OUTPUT="$work/window-ld" "$program" --demo --com2 /nonexistent/b \
        --com3 /nonexistent/c --com4 /nonexistent/d >"$work/window.out" 2>"$work/window.err" &
    window=$!
    for _ in $(seq 1 300); do
        grep -q '^Simulated UPS on ' "$work/window.out" && break
        kill -0 "$window" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$window" 2>/dev/null || true
    status=0
    wait "$window" || status=$?
    # SIGTERM closes the window: 128 + 15.
    if ! grep -q '^Simulated UPS on ' "$work/window.out" || [ "$status" -ne 143 ]; then
        fail "the unpacked pellix-config --demo opened no window (status $status): $(cat "$work/window.out" "$work/window.err")"
    fi
    cat "$work"/window-ld.* 2>/dev/null | grep -q "file=$root/$library " ||
        fail "the unpacked program did not load the packaged /$library"
fi

# Every option a program's --help names has its entry under OPTIONS in the
# manual page: the entries' heads are the lines that start with a dash.
for pair in "pellix-config:$help" "pellix-ups-sim:$simhelp"; do
    name=${pair%%:*}
    text=${pair#*:}
    heads=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/$name.1.gz" 2>&1 | col -b |
        sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g' |
        awk '/^[A-Z]/ { section = $0 } section == "OPTIONS" && /^ +-/')
    for option in $(grep -oE -- '(^|[ ,])--[a-z0-9-]+' <<<"$text" | tr -d ' ,' | sort -u); do
        grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$heads" ||
            fail "the manual page of $name has no entry for $option under OPTIONS"
    done
done

# --- Desktop entry ---------------------------------------------------------------
desktop="$root/usr/share/applications/pellix-config.desktop"
# Hints (two main categories, for one) count as failures too.
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
exec_name=$(sed -n '1,/^\[Desktop Action/s/^Exec=\([^ ]*\).*/\1/p' "$desktop")
# The action that tries the program on the simulated UPS.
sed -n '/^\[Desktop Action demo\]/,$p' "$desktop" | grep -qx 'Exec=pellix-config --demo' ||
    fail "the desktop entry has no action starting pellix-config --demo"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', not in /usr/bin"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "the desktop entry's icon '$icon' is not in the package"

# --- AppStream metainfo ------------------------------------------------------------
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ] || [ ! -f "${metainfo[0]}" ]; then
    fail "expected one metainfo file, found: ${metainfo[*]}"
else
    id=$(basename "${metainfo[0]}" .metainfo.xml)
    grep -q "<id>$id</id>" "${metainfo[0]}" || fail "the metainfo's <id> is not $id"
    grep -q '<launchable type="desktop-id">pellix-config.desktop</launchable>' "${metainfo[0]}" ||
        fail "the metainfo does not launch pellix-config.desktop"
    # --strict: infos count too; the shipped file and the one with a
    # screenshot both validate clean.
    for file in "${metainfo[0]}" "$check/$id.metainfo.xml"; do
        appstreamcli validate --no-net --strict --explain "$file" >"$work/appstream" 2>&1 ||
            fail "appstreamcli validate $(basename "$(dirname "$file")")/$(basename "$file"): $(cat "$work/appstream")"
    done
    grep -q '<screenshot type="default">' "$check/$id.metainfo.xml" ||
        fail "the metainfo rendered with a screenshot address has no screenshot"
fi

# --- lintian ---------------------------------------------------------------------
echo "--- lintian $(basename "$deb")"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"; then
    fail "lintian found errors or warnings"
fi
echo "--- lintian done"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
