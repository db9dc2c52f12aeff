#!/usr/bin/env bash
# Installs every Debian package Drivalto builds, tests and runs with.
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config make git
  # user interface and media; the start-up video: its demuxer, parser and
  # the media control's player library (bad), its MPEG-1 decoder (libav),
  # the X image sinks (x), and ffmpeg to encode it at build time
  libwxgtk3.2-dev libwxgtk-media3.2-dev
  # GTK itself, under the toolkit: its own file chooser is kept on small screens
  libgtk-3-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-x ffmpeg
  # storage, scripting, XML, archives
  libsqlite3-dev sqlite3 libmozjs-102-dev libyaml-dev
  libtinyxml-dev libpugixml-dev libzip-dev
  # graphics
  libcairo2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpng-dev libjpeg-dev zlib1g-dev libbz2-dev
  # faces built into the program, and the metric-compatible stand-ins for
  # the families skins name
  fonts-dseg ttf-bitstream-vera fonts-tuffy fonts-liberation2
  # networking and crypto
  libc-ares-dev libgcrypt20-dev libbluetooth-dev
  # tests and benchmarks (X11 and GObject for the window tests' probes)
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libx11-dev libxtst-dev libglib2.0-dev
  # a window manager on the editor's window tests' own screens
  openbox
  python3 libxml2-utils zip unzip bzip2 tzdata
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
