#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12 system: a minimal
# debootstrap chroot of bookworm in DIR, this tree copied in (as committed:
# git archive HEAD), then scripts/run-show.sh and scripts/run-tests.sh,
# each timed, with the packages it installed and the size of /usr after it.
# Eight cores (taskset), as the scripts use every core they see.
#   bench/fresh_machine.sh DIR [MIRROR]     (as root; needs debootstrap)
# MIRROR defaults to the first Debian archive this machine's apt sources name.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: bench/fresh_machine.sh DIR [MIRROR]}
# The archive the machine's own apt sources use, unless one is given.
apt_mirror() {
  grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list.d/*.list | grep -v security | grep -oE 'https?://[^ ]+' | head -n 1
}
mirror=${2:-$(apt_mirror)}
[ -n "$mirror" ] || { echo "fresh_machine: no Debian archive in apt's sources; give MIRROR" >&2; exit 64; }
[ "$(id -u)" -eq 0 ] || { echo "fresh_machine: run as root" >&2; exit 64; }
[ ! -e "$dir" ] || { echo "fresh_machine: $dir exists" >&2; exit 64; }

debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1
mkdir -p "$dir/src/hazeloop"
git archive HEAD | tar -x -C "$dir/src/hazeloop"
cp /etc/resolv.conf "$dir/etc/"
for m in proc sys dev dev/pts dev/shm; do
  mkdir -p "$dir/$m"
done
mount -t proc proc "$dir/proc"
mount -t sysfs sys "$dir/sys"
for m in dev dev/pts dev/shm; do mount --bind "/$m" "$dir/$m"; done
trap 'for m in dev/shm dev/pts dev sys proc; do umount "$dir/$m" || true; done' EXIT

cores=$(($(nproc) < 8 ? $(nproc) : 8))
for script in run-show run-tests; do
  chroot "$dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb bash -c "
    cd /src/hazeloop
    before=\$(dpkg-query -W | wc -l)
    start=\$(date +%s)
    status=0
    taskset -c 0-$((cores - 1)) scripts/$script.sh >../$script.log 2>&1 || status=\$?
    end=\$(date +%s)
    echo \"$script: exit \$status, \$((end - start)) s, \$((\$(dpkg-query -W | wc -l) - before)) packages installed, /usr \$(du -sh /usr | cut -f1)\"
  "
done
echo "the logs: run-show.log and run-tests.log in $dir/src"
