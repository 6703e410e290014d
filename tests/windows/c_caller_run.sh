#!/usr/bin/env bash
# The C caller of a Windows build against simulated cameras: a package made
# with the Linux qdxpkg, then c_caller.exe under Wine in the fleet's host
# namespace (run by tests/fleet_net.sh).
#   tests/windows/c_caller_run.sh QDXPKG WINDOWS_BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package=$QDX_FLEET_DIR/fw.bom
"$1" make --size 300000 --seed 19 "$package"
exec "$here/wine_run.sh" "$2/c_caller.exe" "$QDX_FLEET_CAMERAS" "$package"
