#!/usr/bin/env bash
# Starts or stops the headless desktop the tests run against: Xvfb, a D-Bus session bus, the AT-SPI bus,
# and a PulseAudio server with a null sink and a virtual microphone fed from that sink's monitor.
#   scripts/test-stack.sh start DIR   starts everything, writes DIR/env (source it) and DIR/pids
#   scripts/test-stack.sh stop DIR    stops what DIR/pids names
# Playing sound into the sink "murla_test_sink" is heard on the default source "murla_test_mic".
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?state folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

stop() {
  [ -f "$dir/pids" ] || return 0
  while read -r pid; do
    kill "$pid" 2>/dev/null || true
  done < "$dir/pids"
  sleep 0.2
  while read -r pid; do
    kill -9 "$pid" 2>/dev/null || true
  done < "$dir/pids"
  rm -f "$dir/pids"
}

wait_for() {  # wait_for <seconds> <command...>
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then echo "test-stack: timed out waiting for: $*" >&2; return 1; fi
    sleep 0.05
  done
}

start() {
  stop
  : > "$dir/pids"
  # X display: the first free number from 90.
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  echo $! >> "$dir/pids"
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo

  # Session bus.
  local bus_out
  bus_out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$dir/bus")
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_out" | sed -n 1p)
  echo "$bus_out" | sed -n 2p >> "$dir/pids"

  # AT-SPI bus, so applications can be reached through accessibility.
  local launcher=/usr/libexec/at-spi-bus-launcher
  if [ -x "$launcher" ]; then
    "$launcher" --launch-immediately >"$dir/atspi.log" 2>&1 &
    echo $! >> "$dir/pids"
    wait_for 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
  fi

  # PulseAudio in user mode with a private runtime folder.
  export PULSE_RUNTIME_PATH="$dir/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH"
  cat > "$dir/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native
load-module module-null-sink sink_name=murla_test_sink sink_properties=device.description=MurlaTestSink
load-module module-remap-source source_name=murla_test_mic master=murla_test_sink.monitor source_properties=device.description=MurlaTestMic
set-default-sink murla_test_sink
set-default-source murla_test_mic
PA
  HOME="$dir" pulseaudio -n -F "$dir/pulse.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
    --disallow-exit --log-target=file:"$dir/pulse.log" &
  echo $! >> "$dir/pids"
  export PULSE_SERVER="unix:$dir/pulse/native"
  wait_for 10 pactl info
  # An idle null sink delivers audio in large blocks; a silent low-latency stream keeps it in real time.
  pacat --playback --latency-msec=10 --format=s16le --rate=16000 --channels=1 /dev/zero >/dev/null 2>&1 &
  echo $! >> "$dir/pids"

  cat > "$dir/env" <<ENV
export DISPLAY=$DISPLAY
export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
export PULSE_SERVER=$PULSE_SERVER
export PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
export MURLA_TEST_ATSPI=$([ -x "$launcher" ] && echo 1 || echo 0)
ENV
  echo "test-stack: display $DISPLAY, bus $DBUS_SESSION_BUS_ADDRESS, pulse $PULSE_SERVER"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
