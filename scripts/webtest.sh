#!/usr/bin/env bash
# The browser tests: builds the programs (build/ or SELFSHOW_BUILD) and the
# viewer for the browser (scripts/web.sh), installs the test driver's npm
# packages (tests/web/package-lock.json), and runs tests/web in node against
# headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh web
build=${SELFSHOW_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_TESTS=ON >/dev/null
cmake --build "$build" --target selfshow selfshow-pack selfshow-run webfixtures prepare_fixtures
scripts/web.sh
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
SELFSHOW_BUILD=$build node --test --test-reporter=tap tests/web/browser.test.mjs
