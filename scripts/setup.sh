#!/bin/sh
# Installs, with apt-get, every Debian package the project needs that is not
# there yet. Idempotent and quiet when everything is present.
set -eu

PACKAGES="
build-essential g++ make cmake ninja-build pkg-config git
clang libclang-rt-14-dev
libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev libsdl-net1.2-dev
libcal3d12-dev libvorbis-dev libogg-dev libopenmpt-dev libjpeg-dev libpng-dev zlib1g-dev
libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
libmpg123-dev lame twolame
xvfb xauth x11-utils xdotool
curl
libgtk-3-dev xdg-utils
libavahi-client-dev avahi-daemon dbus dbus-daemon dbus-bin iproute2 util-linux
libplayerctl-dev
libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
cups-client
fonts-dejavu-core
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "setup: installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Packages such as avahi-daemon would start their service on install; tests
# start their own private copies, so nothing is started on the machine itself.
guard=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    guard=1
fi
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null || status=$?
[ -n "$guard" ] && $SUDO rm -f /usr/sbin/policy-rc.d
exit "${status:-0}"
