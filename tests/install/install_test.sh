#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the C example against the
# installed library twice (pkg-config, and CMake's find_package), and runs both
# builds against three simulated cameras inside a private network namespace.
#   tests/install/install_test.sh BUILD_DIR C_COMPILER
set -euo pipefail
build=$1
cc=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc_dir=$(dirname "$(find "$work/prefix" -name qdxnet.pc | head -n 1)")
[[ -f "$pc_dir/qdxnet.pc" ]] || { echo "no qdxnet.pc installed"; exit 1; }
for f in include/qdxnet.h include/qdxnet_wire.h bin/qdxctl bin/qdxsim share/man/man1/qdxctl.1 share/man/man1/qdxsim.1; do
    [[ -e "$work/prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done
if [[ -e "$build/app/Orvelle" ]]; then
    for f in bin/Orvelle share/applications/orvelle.desktop \
             share/icons/hicolor/scalable/apps/orvelle.svg; do
        [[ -e "$work/prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
    done
fi
ls "$work/prefix"/lib*/libqdxnet.so.1 "$work/prefix"/lib*/libqdxnet.so >/dev/null

# 1. pkg-config
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs qdxnet)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir qdxnet)
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror "$root/examples/search_serials.c" $flags \
    -Wl,-rpath,"$libdir" -o "$work/with_pkgconfig"

# 2. find_package(qdxnet)
cmake -S "$root/examples" -B "$work/example-build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/example-build" >/dev/null

# Both against three simulated cameras, in a namespace of their own.
cat > "$work/run.sh" <<INNER
set -euo pipefail
"$work/prefix/bin/qdxsim" --count=3 --first-ip=127.0.1.1 --ready-file="$work/ready" \
    >"$work/sim.log" 2>&1 &
sim=\$!
trap 'kill \$sim 2>/dev/null || true; wait \$sim 2>/dev/null || true' EXIT
for _ in \$(seq 1 200); do [[ -e "$work/ready" ]] && break; sleep 0.05; done
[[ -e "$work/ready" ]] || { echo "the fleet did not come up"; cat "$work/sim.log"; exit 1; }
"$work/with_pkgconfig" | sort -u > "$work/a.txt"
"$work/example-build/search_serials" | sort -u > "$work/b.txt"
INNER
"$root/tests/netns_run.sh" bash "$work/run.sh"
for f in a b; do
    n=$(wc -l < "$work/$f.txt")
    if [[ $n -ne 3 ]]; then
        echo "example build $f listed $n serial numbers, expected 3:"; cat "$work/$f.txt"; exit 1
    fi
done
echo "installed, built with pkg-config and with find_package; both listed 3 cameras"
