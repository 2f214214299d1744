#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quillora needs.
# Idempotent; runs as root or through sudo.
set -euo pipefail

packages=(
    # tool chain
    build-essential cmake ninja-build pkg-config git file binutils
    # Qt 6 widgets and the browser engine
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
    libqt6webenginecore6-bin libqt6svg6 qt6-image-formats-plugins libgl-dev libxkbcommon-dev
    # libraries the core links or loads
    libsqlite3-dev libical-dev libical3 libcurl4-openssl-dev libicu-dev nlohmann-json3-dev
    libxml2-dev liburiparser-dev libssl-dev libsecret-1-dev libfmt-dev
    # assets copied into the build
    fonts-lato webext-ublock-origin-chromium tzdata
    # tools the program starts
    libnotify-bin xdg-utils
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools radicale apache2-utils openssl libnss3-tools
    librsvg2-dev python3 clang libclang-rt-14-dev xdotool
)

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
