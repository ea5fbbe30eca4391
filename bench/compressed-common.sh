# Shared by bench/restore-compressed, bench/md5-compressed and
# bench/backup-compressed (sourced, not run): a 1 GiB loop device holding a
# realistic card image (an ext4 file system with about 600 MB of real files
# and free space), compressed copies of it made once by the standard tools,
# and the timing helpers of loop-common.sh. Needs root (losetup, mount).

bench_dir=${BENCH_DIR:-/tmp}
card=$bench_dir/vodrak-bench-card.img

make_card() {
  echo "making $card (ext4 with files from /usr and free space)" >&2
  rm -f "$card"
  truncate -s 1G "$card"
  mkfs.ext4 -q -F "$card"
  local mnt
  mnt=$(mktemp -d)
  mount -o loop "$card" "$mnt"
  # What a cut tar stream holds is extracted; the rest of the card stays free.
  tar -C /usr -cf - lib share 2>/dev/null | head -c 600M | tar -C "$mnt" -xf - 2>/dev/null || true
  umount "$mnt"
  rmdir "$mnt"
}

if [ "$(id -u)" -eq 0 ] && { [ ! -f "$card" ] || [ "$(stat -c %s "$card")" -ne $((1024 * 1024 * 1024)) ]; }; then
  make_card
fi
export BENCH_BACKING=$card
source "$(dirname "${BASH_SOURCE[0]}")/loop-common.sh"

card_xz=$bench_dir/vodrak-bench-card.img.xz
card_zst=$bench_dir/vodrak-bench-card.img.zst
# xz -T0 cuts the image into blocks that decode on all cores.
[ -f "$card_xz" ] && [ "$card_xz" -nt "$card" ] || xz -T0 -c "$card" >"$card_xz"
[ -f "$card_zst" ] && [ "$card_zst" -nt "$card" ] || zstd -q -T0 -c "$card" >"$card_zst"
cat "$card_xz" "$card_zst" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f "$image"; losetup -d "$dev"' EXIT

# The digest a peer pipeline's tee >(md5sum) left, once it is written.
tee_digest() {
  wait
  cut -d' ' -f1 "$scratch/digest"
}
