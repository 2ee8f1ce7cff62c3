#!/usr/bin/env bash
# Moves the wa-js bundle built into the program to another release: the pinned version in
# src/whatsapp/web/package.json and package-lock.json (npm, which reaches its registry from here),
# then rebuilds and runs the engine tests on both browser engines. Commit the two files when they pass.
#   scripts/update-wa-js.sh 4.7.0
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+(\.[0-9]+)*(-[0-9A-Za-z.-]+)?$ ]]; then
    echo "usage: scripts/update-wa-js.sh VERSION   (a wa-js release, such as 4.7.0)" >&2
    exit 2
fi

(cd src/whatsapp/web && npm install --save-exact --no-audit --no-fund --loglevel=error "@wppconnect/wa-js@$1")
make build JOBS="${JOBS:-$(nproc)}"
cd "${BUILD:-build}"
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    ctest --output-on-failure --timeout 600 -R '^(TestWebEngine|TestWaJsBundle)_'
