#!/usr/bin/env bash
# Starts or stops the headless desktop the tests run against: Xvfb, a D-Bus session bus, the AT-SPI bus,
# and a PulseAudio server with a null sink and a virtual microphone fed from that sink's monitor.
#   scripts/test-stack.sh start DIR   starts everything, writes DIR/env (source it)
#   scripts/test-stack.sh stop DIR    stops everything the stack started, and whatever those started in turn
# Playing sound into the sink "murla_test_sink" is heard on the default source "murla_test_mic".
# The session bus activates only the services of DIR/services (the AT-SPI bus), never the machine's own
# (desktop portals, dconf, editors): the tests see the same bus whatever else is installed, and a fake
# that owns a well-known name gets it.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?state folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Every process the stack starts carries this variable in its environment, and hands it on to what it
# starts itself (services the bus activates, the AT-SPI bus and its registry): stop finds them all by it,
# and nothing else. It is not written to DIR/env, so the tests and the shells that source it do not carry it.
marker="MURLA_TEST_STACK_RUN=$dir"

# The processes of this user whose environment carries the marker (the environment a process was started
# with, in /proc/PID/environ).
stack_processes() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] && [ -O "$entry" ] || continue
    grep -qzxF "$marker" "$entry/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

stop() {
  local pids pid deadline
  pids=$(stack_processes)
  [ -n "$pids" ] || return 0
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  # The servers end within a fraction of a second; what is left after two seconds is killed.
  deadline=$((SECONDS + 2))
  while [ -n "$(stack_processes)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  for pid in $(stack_processes); do kill -9 "$pid" 2>/dev/null || true; done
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
  export "${marker?}"
  # X display: the first free number from 90.
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo

  # Session bus, with a configuration of our own: the standard session policy, but the only services it
  # can start are those in $dir/services.
  local launcher=/usr/libexec/at-spi-bus-launcher
  rm -rf "$dir/services"
  mkdir -p "$dir/services"
  if [ -x "$launcher" ]; then
    printf '[D-BUS Service]\nName=org.a11y.Bus\nExec=%s\n' "$launcher" > "$dir/services/org.a11y.Bus.service"
  fi
  cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
CONF
  DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1)
  export DBUS_SESSION_BUS_ADDRESS

  # AT-SPI bus, so applications can be reached through accessibility.
  if [ -x "$launcher" ]; then
    "$launcher" --launch-immediately >"$dir/atspi.log" 2>&1 &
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
  export PULSE_SERVER="unix:$dir/pulse/native"
  wait_for 10 pactl info
  # An idle null sink delivers audio in large blocks; a silent low-latency stream keeps it in real time.
  pacat --playback --latency-msec=10 --format=s16le --rate=16000 --channels=1 /dev/zero >/dev/null 2>&1 &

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
