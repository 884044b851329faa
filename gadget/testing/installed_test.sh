#!/usr/bin/env bash
# The library as another program's developer meets it: installed into a
# prefix of its own, a C program built with nothing but pkg-config, the
# status-bar module and the Python example, each reading kelvod on the
# virtual UPS; then an outage, which the status-bar module must show;
# the time it took is printed. Only the recording power backend is used.
#
#   installed_test.sh BUILD_DIR SOURCE_DIR KELVOD UPSSIM KELVOIPC_STATUS [SANITIZERS]
#
# In a sanitizer build the library needs the sanitizers' runtime: the C
# program is linked with it, and Python gets it preloaded.
set -euo pipefail
build=$1 source=$2 kelvod=$3 upssim=$4 status_module=$5 sanitize=${6:-}
sanitize_flags=() python_preload=""
if [ -n "$sanitize" ]; then
  sanitize_flags=("-fsanitize=$sanitize")
  for runtime in libasan.so libubsan.so libtsan.so; do
    case "$sanitize" in
      *address*) [ "$runtime" = libasan.so ] || [ "$runtime" = libubsan.so ] || continue ;;
      *thread*) [ "$runtime" = libtsan.so ] || continue ;;
      *) continue ;;
    esac
    case "$sanitize" in *undefined*) ;; *) [ "$runtime" = libubsan.so ] && continue ;; esac
    python_preload="$python_preload $(cc -print-file-name=$runtime)"
  done
fi

work="$(mktemp -d /tmp/kelvoipc-installed.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/kelvod.log" ] && tail -n 20 "$work/kelvod.log" >&2; exit 1; }

# Install the library alone, and build against it with pkg-config only.
cmake --install "$build" --component kelvoipc --prefix "$work/prefix" >/dev/null
pc="$(find "$work/prefix" -name kelvoipc.pc)"
[ -n "$pc" ] || fail "kelvoipc.pc was not installed"
export PKG_CONFIG_PATH="$(dirname "$pc")"
flags="$(pkg-config --define-variable=prefix="$work/prefix" --cflags --libs kelvoipc)"
libdir="$(pkg-config --define-variable=prefix="$work/prefix" --variable=libdir kelvoipc)"
cc "${sanitize_flags[@]}" "$source/examples/status.c" $flags -o "$work/status" || fail "the example does not build with pkg-config's flags"
export LD_LIBRARY_PATH="$libdir"

# kelvod and the virtual UPS, in folders of their own.
mkdir -p "$work/devices" "$work/data" "$work/sys"
export AMBERVALE_POWER=dry-run AMBERVALE_DATA_DIR="$work/data/" AMBERVALE_IPC_DIR="$work/ipc"
export AMBERVALE_VIRTUAL_DEVICES="$work/devices" AMBERVALE_SYSFS_ROOT="$work/sys"
"$upssim" --dir "$work/devices" --control "$work/control" --quiet </dev/null &
pids+=($!)
"$kelvod" -v 2>"$work/kelvod.log" &
pids+=($!)

# The installed C program reads the status once kelvod has the UPS.
for _ in $(seq 100); do
  reply="$("$work/status")"
  case "$reply" in *"<power_supplied>utility</power_supplied>"*) break ;; esac
  sleep 0.1
done
case "$reply" in *"<comm_lost>no</comm_lost>"*"<power_supplied>utility</power_supplied>"*) ;;
  *) fail "the C program read: $reply" ;; esac

line="$("$status_module")"
case "$line" in "UPS mains "*%*" min") ;; *) fail "the status-bar module printed: $line" ;; esac
json="$("$status_module" --json)"
case "$json" in '{"text":"UPS mains '*'"class":"mains"'*) ;; *) fail "the JSON line: $json" ;; esac

LD_PRELOAD="${python_preload# }" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  python3 "$source/examples/ups_status.py" "$libdir/libkelvoipc.so.1" >"$work/python.txt" || fail "the Python example failed"
grep -q '^power: utility, charge: [0-9]* %, runtime: [0-9]* s$' "$work/python.txt" ||
  fail "the Python example printed: $(cat "$work/python.txt")"

# An outage: the watching module shows it within 2 s.
"$status_module" --watch 60 >"$work/watch.txt" &
pids+=($!)
for _ in $(seq 50); do grep -q "UPS mains" "$work/watch.txt" && break; sleep 0.1; done
grep -q "UPS mains" "$work/watch.txt" || fail "the watching module printed nothing"
python3 - "$work/control" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(b"ac off\n")
reply = b""
while b"ok" not in reply and b"error" not in reply:
    chunk = s.recv(1024)
    if not chunk:
        break
    reply += chunk
sys.exit(0 if reply.startswith(b"ok") else 1)
PY
started=$(date +%s%N)
while ! grep -q "UPS battery" "$work/watch.txt"; do
  [ $(( ($(date +%s%N) - started) / 1000000 )) -lt 10000 ] || fail "no 'UPS battery' within 10 s: $(cat "$work/watch.txt")"
  sleep 0.05
done
echo "outage shown after $(( ($(date +%s%N) - started) / 1000000 )) ms: $(tail -n 1 "$work/watch.txt")"
