# Shell functions that start the services of a desktop session privately for
# one command: a D-Bus session bus, PipeWire with WirePlumber and its Pulse
# server, null sinks. Sourced by with-pulse and with-wayland; everything started
# here is stopped, last first, and its directory removed when the script exits.
#
#   services_init NAME         # must come first; sets $svc_dir
#   start_session_bus [DIR]    # DIR: extra D-Bus service files, activated on demand
#   start_pipewire             # PipeWire, WirePlumber, Pulse server (PULSE_SERVER)
#   start_pulseaudio           # PulseAudio instead (PULSE_SERVER)
#   add_null_sinks N           # tavi_sink_1..N, "Tavi Test Sink 1".., first is default
#
# A service that does not come up within its bound ends the script with its log.
# TAVI_SERVICE_LOGS=DIR keeps every service's log in a directory of its own there.

svc_pids=()

services_init() {
  svc_name=$1
  svc_dir=$(mktemp -d)
  # Services of another user (the compositor) live below this directory.
  chmod 0711 "$svc_dir"
  trap services_stop EXIT
}

services_stop() {
  local i
  for ((i = ${#svc_pids[@]} - 1; i >= 0; i--)); do
    kill "${svc_pids[i]}" 2>/dev/null || true
    wait "${svc_pids[i]}" 2>/dev/null || true
  done
  if [ -n "${TAVI_SERVICE_LOGS:-}" ]; then
    local keep=$TAVI_SERVICE_LOGS/$svc_name-$(basename "$svc_dir")
    mkdir -p "$keep" && cp "$svc_dir"/*.log "$keep"/
  fi
  rm -rf "$svc_dir"
}

# start_service LOG command...: runs command in the background, output to LOG.
start_service() {
  local log=$svc_dir/$1.log
  shift
  "$@" >"$log" 2>&1 &
  svc_pids+=($!)
}

# await DESCRIPTION LOG test-command...: polls test-command for up to 30 s.
await() {
  local what=$1 log=$svc_dir/$2.log
  shift 2
  for _ in $(seq 300); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "$svc_name: $what did not start" >&2
  [ -f "$log" ] && tail -n 30 "$log" >&2
  exit 1
}

bus_has_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

start_session_bus() {
  local services=${1:-}
  cat >"$svc_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$svc_dir/bus</listen>
  <auth>EXTERNAL</auth>
  ${services:+<servicedir>$services</servicedir>}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  start_service dbus dbus-daemon --config-file="$svc_dir/bus.conf" --nofork --nopidfile
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$svc_dir/bus
  await "D-Bus" dbus test -S "$svc_dir/bus"
}

# PipeWire keeps its sockets, WirePlumber its settings and state here; the
# private WirePlumber opens no sound card, camera or Bluetooth device, so a
# test never takes a device from the desktop session.
start_pipewire() {
  local home=$svc_dir/pipewire
  mkdir -p "$home/run/pulse" "$home/config/wireplumber/main.lua.d" \
    "$home/config/wireplumber/bluetooth.lua.d" "$home/state"
  cat >"$home/config/wireplumber/main.lua.d/51-no-devices.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
  echo 'bluez_monitor.enabled = false' >"$home/config/wireplumber/bluetooth.lua.d/51-no-devices.lua"
  cat >"$home/pulse.conf" <<CONF
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:$home/run/pulse/native" ]
}
CONF
  export PIPEWIRE_RUNTIME_DIR=$home/run
  local env=(env XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state")
  start_service pipewire "${env[@]}" pipewire
  await "PipeWire" pipewire test -S "$home/run/pipewire-0"
  start_service wireplumber "${env[@]}" wireplumber
  start_service pipewire-pulse "${env[@]}" pipewire -c "$home/pulse.conf"
  export PULSE_SERVER=unix:$home/run/pulse/native
  await "PipeWire's Pulse server" pipewire-pulse pactl info
  # The default sink is WirePlumber's to pick: wait until it has joined.
  await "WirePlumber" wireplumber sh -c 'pw-cli ls Client | grep -qi wireplumber'
}

start_pulseaudio() {
  local home=$svc_dir/pulseaudio
  mkdir -p "$home"
  echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$home/native" >"$home/default.pa"
  start_service pulseaudio env HOME="$home" XDG_RUNTIME_DIR="$home" PULSE_RUNTIME_PATH="$home" \
    PULSE_STATE_PATH="$home" pulseaudio -n -F "$home/default.pa" --daemonize=no \
    --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=stderr
  export PULSE_SERVER=unix:$home/native
  await "PulseAudio" pulseaudio pactl info
}

add_null_sinks() {
  local i
  for i in $(seq 1 "$1"); do
    pactl load-module module-null-sink sink_name="tavi_sink_$i" \
      "sink_properties='device.description=\"Tavi Test Sink $i\"'" >/dev/null
  done
  if [ "$1" -gt 0 ]; then
    pactl set-default-sink tavi_sink_1
    await "the default sink" pulse sh -c 'pactl get-default-sink | grep -qx tavi_sink_1'
  fi
}
