#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3 python3-numpy
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libgc-dev zlib1g-dev liblzma-dev libpcre2-dev libssl-dev nodejs
  libgif-dev libsquish-dev android-libetc1-dev libjxr-dev libjxr-tools
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libharfbuzz-bin fonttools python3-fonttools
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-texgyre fonts-noto-color-emoji
  fonts-noto-cjk fonts-noto-core fonts-wqy-microhei
  clang libclang-rt-dev libxml2-utils python3-cairo libcairo2-dev python3-scipy python3-pil libpango1.0-dev
  libjpeg-dev libturbojpeg0-dev libpng-dev pngcheck libjpeg-turbo-progs netpbm
  libsdl2-dev xvfb xauth x11-apps xdotool libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libmad0-dev libspeex-dev libspeexdsp-dev ffmpeg lame espeak-ng sox librsvg2-bin fonts-sil-andika
  libswscale-dev libavcodec-dev libswresample-dev libavformat-dev flvmeta libimage-exiftool-perl libv4l-dev
  libssl-dev openssl python3-cryptography ca-certificates
  libcurl4-openssl-dev curl socat ncat iproute2 python3-websockets libglib2.0-dev
  nginx libnginx-mod-rtmp rtmpdump python3-scapy tshark coturn
  hershey-fonts-data
  libwebkit2gtk-4.1-dev
  libbox2d-dev
  libsqlite3-dev sqlite3 zip unzip xdg-user-dirs
  libplist-dev libicu-dev python3-icu libfribidi-bin unicode-data idn2
  openjdk-17-jdk-headless libfreehep-graphicsio-swf-java libfreehep-graphicsio-java libfreehep-graphicsbase-java
  libfreehep-graphics2d-java libfreehep-io-java libfreehep-util-java
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
