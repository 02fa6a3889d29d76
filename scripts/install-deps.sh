#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Corvane need.
# Idempotent and quiet when everything is present; non-interactive.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev qt6-qpa-plugins
  libgtest-dev
  fonts-wqy-microhei xvfb xauth
  socat mosquitto libmodbus-dev libssl-dev python3
  # mosquitto_sub/_pub: independent clients of the world's broker in the tests
  mosquitto-clients
  libyaml-cpp-dev nlohmann-json3-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  clang libclang-rt-14-dev
  lcov desktop-file-utils dpkg-dev file lintian
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq </dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

# The tests run scripts under a comma-decimal locale; a fresh machine has
# only C and POSIX.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
