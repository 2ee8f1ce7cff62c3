#!/usr/bin/env bash
# Starts the database servers the tests use, on loopback. Filled in with the data-source work.
set -euo pipefail
exit 0
