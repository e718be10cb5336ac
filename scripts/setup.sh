#!/bin/sh
# Installs, with apt-get, every Debian package the project needs that is not
# there yet. Idempotent and quiet when everything is present; ends with status
# 0 once everything is installed, otherwise non-zero with a message saying
# what failed.
set -eu

# apt-get's service-start policy file (overridable so that a test can watch
# the script without touching the machine).
POLICY_RC_D=${ZIBRO_POLICY_RC_D:-/usr/sbin/policy-rc.d}

PACKAGES="
build-essential g++ make cmake ninja-build pkg-config git
clang libclang-rt-14-dev clang-format-14
libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev libsdl-net1.2-dev
libcal3d12-dev libvorbis-dev libogg-dev libopenmpt-dev libjpeg-dev libpng-dev zlib1g-dev
libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
libmpg123-dev lame twolame libopenal-dev
libbullet-dev
xvfb xauth x11-utils xdotool
curl
libgtk-3-dev xdg-utils
libavahi-client-dev avahi-daemon dbus dbus-daemon dbus-bin iproute2 util-linux
libplayerctl-dev
libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
cups-client
fonts-dejavu-core
desktop-file-utils
"

missing=""
for p in $PACKAGES; do
    state=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$state" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

fail() {
    echo "setup: $*" >&2
    exit 1
}

echo "setup: installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
    command -v sudo >/dev/null 2>&1 ||
        fail "not root and no sudo: run as root, or install by hand:$missing"
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || fail "apt-get update failed (status $?); nothing was installed"

# Packages such as avahi-daemon would start their service on install; tests
# start their own private copies, so nothing is started on the machine itself.
# A policy file the machine already has is left as it is.
guard=""
remove_guard() {
    [ -z "$guard" ] || $SUDO rm -f "$POLICY_RC_D"
    guard=""
}
trap remove_guard EXIT
if [ ! -e "$POLICY_RC_D" ]; then
    guard=1
    { printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY_RC_D" >/dev/null &&
        $SUDO chmod 755 "$POLICY_RC_D"; } || fail "cannot write $POLICY_RC_D; nothing was installed"
fi
installed=0
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null || installed=$?
remove_guard
[ "$installed" -eq 0 ] || fail "apt-get install failed (status $installed):$missing"
exit 0
