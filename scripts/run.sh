#!/usr/bin/env bash
# Installs what Murla needs, builds it and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
exec "$root/build/Murla/App/murla" "$@"
