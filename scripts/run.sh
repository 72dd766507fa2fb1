#!/usr/bin/env bash
# Builds the Linux programs if needed and runs the service in terminal mode with the
# example configuration. Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
exec build/linux/bin/valdorin-client-service -config "$PWD/config.example.ini"
