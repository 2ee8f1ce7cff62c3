#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need. Idempotent and quiet when
# everything is already there. `scripts/deps.sh screenshots` also installs what `make screenshots`
# drives the program with.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-mysql libqt6sql6-ibase libqt6sql6-odbc
    qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
    # The health and metrics server on loopback. Debian's package leaves out the WebSockets one that
    # its CMake files require.
    qt6-httpserver-dev qt6-websockets-dev
    libqrencode-dev libsodium-dev libarchive-dev
    unixodbc tdsodbc
    postgresql mariadb-server firebird3.0-server
    xvfb xauth fonts-dejavu-core
    chromium
    # What the user sees: Qt's own texts in Brazilian Portuguese (qtbase_pt_BR.qm), and a font with
    # the symbols of the console's lines (⏳ and ⏸ are in no DejaVu font).
    qt6-translations-l10n fonts-symbola
    sqlite3
    # Decodes the QR code the service mode writes, in its test.
    zbar-tools
    # The Windows syntax check (tests/windows): MinGW-w64's C++ compiler for 64-bit Windows, in its
    # variant with POSIX threads (std::thread and std::mutex), and Python for its script.
    g++-mingw-w64-x86-64-posix python3
)
if [ "${1:-}" = screenshots ]; then
    # A window manager, input from outside, screen capture and window titles.
    debian_packages+=(openbox xdotool imagemagick x11-utils)
fi
# The machine may carry its own Node.js with npm inside; Debian's npm would conflict with it.
command -v npm >/dev/null || debian_packages+=(nodejs npm)

missing=()
for p in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # Package scripts try to start the servers through the init system; the tests start their own.
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm projects of the build (each pinned by its lock file, which npm checks against its integrity hashes).
while IFS= read -r lock; do
    dir=$(dirname "$lock")
    stamp="$dir/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
        echo "deps: npm ci in $dir"
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
done < <(find src -name package-lock.json -not -path '*/node_modules/*')
