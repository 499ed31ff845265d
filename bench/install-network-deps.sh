#!/usr/bin/env bash
# Installs the Debian packages bench/network.py needs, when missing: an ssh
# daemon and client to serve the tree over the loopback, sshfs to mount it,
# and GNU time for the peak memory.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
need() {  # need PACKAGE CHECK-PATH
  if [ ! -e "$2" ]; then missing+=("$1"); fi
}

need openssh-server /usr/sbin/sshd
need openssh-client /usr/bin/ssh-keygen
need sshfs /usr/bin/sshfs
need fuse3 /usr/bin/fusermount3
need time /usr/bin/time
need util-linux /usr/bin/unshare
need iproute2 /usr/sbin/ip

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
