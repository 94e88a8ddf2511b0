#!/usr/bin/env bash
# apt-get as the project's scripts run it: it waits for another apt-get or dpkg
# that holds the package system's lock instead of failing at once (installs
# wait on the lock itself; an update that finds the lists locked is tried
# again for some minutes).   bash tools/apt-get.sh <apt-get arguments>
set -uo pipefail
for attempt in $(seq 1 60); do
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" && exit 0
  status=$?
  [ "$attempt" -lt 60 ] && sleep 5
done
exit "$status"
