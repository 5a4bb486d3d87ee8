#!/usr/bin/env bash
# The release leg of the team's tests:
#   1. Reproducible builds: the release and windows presets are each built twice, in different
#      folders, and packed; the executables and the archives must be byte-identical. The second
#      builds are made from a fresh clone of the commit (another source folder too), with another
#      umask and time zone, and as another user when run as root.
#   2. The archives: the entries listed (names, modes, owners, one time for all), the payload,
#      SHA256SUMS covering every other file, the release version in VERSION and in the Linux
#      executable, SHA256SUMS beside the archives; the C library symbols the Linux executable asks
#      for (none newer than GLIBC_2.28).
#   3. Signing: the second Windows build is configured again with a throwaway self-signed
#      certificate; the packed .exe must verify, hold the same version resource, and sign exactly
#      the reproducible executable (its Authenticode content equals the unsigned build's).
#   4. The Ansible example with the Linux archive, on local hosts (tests/release/ansible_check.sh).
# The first builds reuse build/release and build/windows when an earlier leg made them (the windows
# leg's build has the tests as well; packing builds only what is missing).
#
# Needs: what the windows leg needs, python3, git, openssl, osslsigncode, ansible-core, ansible-lint. Prints each
# check, each step's time and one summary line; exits non-zero when anything failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
here="$root/tests/release"
jobs="$(nproc)"
work="$(mktemp -d /tmp/kvn-release.XXXXXX)"
chmod 755 "$work"
builder=""  # the user made for the second builds, if any

cleanup() {
  [[ -n "$builder" ]] && userdel "$builder" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=()
pass() { passed=$((passed + 1)); echo "  ok    $1"; }
fail() { failed+=("$1"); echo "  FAIL  $1${2:+: $2}"; }
check() {
  local name="$1"
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
current=""
step_start=$SECONDS
step_times=()
step() {  # step NAME: ends the step before (its time is kept) and starts the next
  [[ -n "$current" ]] && step_times+=("$(printf '%-16s %4d s' "$current" $((SECONDS - step_start)))")
  current="$1"
  step_start=$SECONDS
  [[ -n "$1" ]] && echo "== $1"
}
summary() {
  step ""
  echo "== time per step"
  printf '  %s\n' "${step_times[@]}"
  echo "release: ${passed} passed, ${#failed[@]} failed${failed:+ (failed: ${failed[*]})}"
  ((${#failed[@]} == 0))
}
# run LOG COMMAND...: runs quietly into LOG; on failure shows the log's end.
run() {
  local log="$1"
  shift
  if "$@" >"$log" 2>&1; then return 0; fi
  tail -n 30 "$log"
  return 1
}

name=kvn_my.deployment.x64
version="$(sed -n 's/^project(korvane_deployment VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
linux_package="$name-$version-Linux.tar.gz"
windows_package="$name-$version-win64.zip"
signed_package="$name-$version-win64-signed.zip"
exe_path=source/install/deployment.tool

# ---------------------------------------------------------------------------------------------
step "first builds"
linux_a="$root/build/release"
windows_a="$root/build/windows"
check "release preset packs $linux_package" run "$work/linux-a.log" \
  bash -c "cd '$root' && cmake --preset release && cmake --build '$linux_a' -j $jobs --target package"
if [[ ! -f "$windows_a/CMakeCache.txt" ]]; then
  # No windows leg before this one: a build of the product alone.
  windows_a="$work/windows-a"
  (cd "$root" && cmake --preset windows -B "$windows_a" -DKVN_BUILD_TESTS=OFF) >"$work/windows-a.log" 2>&1
fi
check "windows preset packs $windows_package" run "$work/windows-a.log" \
  cmake --build "$windows_a" -j "$jobs" --target package

# ---------------------------------------------------------------------------------------------
step "second builds"
if [[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]]; then
  echo "  note: the work tree has uncommitted changes; the second builds are of the commit alone"
fi
b="$work/b"
mkdir -p "$b"
git clone -q --no-hardlinks "$root" "$b/src" && git -C "$b/src" checkout -q "$(git -C "$root" rev-parse HEAD)"
as_builder=()
if [[ $(id -u) -eq 0 ]] && command -v useradd >/dev/null && command -v runuser >/dev/null &&
  useradd --no-create-home --home-dir "$b" --shell /usr/sbin/nologin "kvnrel$$" >/dev/null 2>&1; then
  builder="kvnrel$$"
  chown -R "$builder" "$b"
  as_builder=(runuser -u "$builder" --)
  echo "  the second builds run as $builder"
fi
# Another umask and time zone than the first builds, no compiler launcher (a cache would hand back
# the first build's objects).
build_b() {  # build_b PRESET FOLDER [CMAKE OPTION...]
  local preset="$1" folder="$2"
  shift 2
  "${as_builder[@]}" env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER HOME="$b" TZ=Asia/Tokyo \
    bash -c 'umask 027 && cd "$1" && cmake --preset "$2" -B "$3" "${@:4}" && cmake --build "$3" -j "$0" --target package' \
    "$jobs" "$b/src" "$preset" "$folder" "$@"
}
linux_b="$b/release"
windows_b="$b/windows"
check "release preset packs again in another folder" run "$work/linux-b.log" build_b release "$linux_b"
check "windows preset packs again in another folder" run "$work/windows-b.log" \
  build_b windows "$windows_b" -DKVN_BUILD_TESTS=OFF

step "comparing"
check "Linux executables are byte-identical" cmp "$linux_a/$exe_path/$name" "$linux_b/$exe_path/$name"
check "Windows executables are byte-identical" cmp "$windows_a/$exe_path/$name.exe" "$windows_b/$exe_path/$name.exe"
check "Linux archives are byte-identical" cmp "$linux_a/$linux_package" "$linux_b/$linux_package"
check "Windows archives are byte-identical" cmp "$windows_a/$windows_package" "$windows_b/$windows_package"
# A folder name in a binary would already make the two differ; this names the fault when it does.
no_build_paths() {
  ! grep -aq -e "$root" -e "$b" "$1"
}
check "no build folder named in the Linux executable" no_build_paths "$linux_a/$exe_path/$name"
check "no build folder named in the Windows executable" no_build_paths "$windows_a/$exe_path/$name.exe"
pe_time_stamp() {  # the COFF header's TimeDateStamp, 8 bytes after the PE signature
  python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
print(struct.unpack_from("<I", data, pe + 8)[0])' "$1"
}
check "the Windows executable's link time stamp is 0" \
  test "$(pe_time_stamp "$windows_a/$exe_path/$name.exe")" = 0

# ---------------------------------------------------------------------------------------------
step "archive contents"
epoch="$(git -C "$root" log -1 --format=%ct)"
# expected_listing TOP EXECUTABLE OWNER TIME: the entries every archive holds, in byte order of
# their names.
expected_listing() {
  {
    printf '0644 %s\n' README.md SHA256SUMS VERSION
    printf '0755 %s\n' "$2" files/ files/x64/
    (cd "$root" && find docs -type d -printf '0755 %p/\n' -o -type f -printf '0644 %p\n')
    (cd "$root/sample" && find files/x64/unicode -type d -printf '0755 %p/\n' -o -type f -printf '0644 %p\n')
  } | awk -v top="$1" -v owner="$3" -v time="$4" '{ print $1, owner, time, top "/" $2 }' | LC_ALL=C sort -k4
}
listing_matches() {  # listing_matches ARCHIVE TOP EXECUTABLE OWNER TIME
  diff <(expected_listing "${@:2}") <(python3 "$here/archive_listing.py" "$1")
}
check "Linux archive: entries, modes, owner root, one time" \
  listing_matches "$linux_a/$linux_package" "${linux_package%.tar.gz}" "$name" 0/0 "$epoch"
# A zip time counts in steps of two seconds.
check "Windows archive: entries, modes, no owner, one time" \
  listing_matches "$windows_a/$windows_package" "${windows_package%.zip}" "$name.exe" -/- $((epoch - epoch % 2))

# sums_cover_all FOLDER: SHA256SUMS holds every other file of the folder, each with its sum.
sums_cover_all() {
  (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS) &&
    diff <(cd "$1" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort) \
      <(cut -c67- "$1/SHA256SUMS")
}
mkdir -p "$work/linux-unpacked" "$work/windows-unpacked"
tar -xzf "$linux_a/$linux_package" -C "$work/linux-unpacked"
python3 -m zipfile -e "$windows_a/$windows_package" "$work/windows-unpacked"
linux_tool_dir="$work/linux-unpacked/${linux_package%.tar.gz}"
windows_dir="$work/windows-unpacked/${windows_package%.zip}"
check "Linux archive: SHA256SUMS covers every other file" sums_cover_all "$linux_tool_dir"
check "Windows archive: SHA256SUMS covers every other file" sums_cover_all "$windows_dir"
check "Linux archive: the payload is the sample's unicode edition" \
  diff -r "$root/sample/files/x64/unicode" "$linux_tool_dir/files/x64/unicode"
# links_hold FOLDER: every relative link of the README and its pages names a file of the folder.
links_hold() {
  python3 - "$1" <<'PY'
import pathlib, re, sys
top = pathlib.Path(sys.argv[1])
broken = []
for page in [top / "README.md", *sorted((top / "docs").glob("*.md"))]:
    for target in re.findall(r"\]\(([^)\s]+)\)", page.read_text(encoding="utf-8")):
        path = target.split("#", 1)[0]
        if not path or re.match(r"[a-z]+:", path):
            continue
        if not (page.parent / path).exists():
            broken.append(f"{page.relative_to(top)}: {target}")
print("\n".join(broken), file=sys.stderr)
sys.exit(1 if broken else 0)
PY
}
check "both archives: the README's links and its pages' links lead to files of the archive" \
  eval 'links_hold "$linux_tool_dir" && links_hold "$windows_dir"'
check "Windows archive: the executable is the build's" \
  cmp "$windows_dir/$name.exe" "$windows_a/$exe_path/$name.exe"
check "both archives: VERSION holds the release version" \
  test "$(cat "$linux_tool_dir/VERSION")/$(cat "$windows_dir/VERSION")" = "$version/$version"
check "the Linux executable holds \"Korvane release $version\"" \
  grep -aqF "Korvane release $version" "$linux_a/$exe_path/$name"
# sums_beside BUILD ARCHIVE: the build folder's SHA256SUMS holds the archive's checksum.
sums_beside() {
  (cd "$1" && grep -E "^[0-9a-f]{64}  $2\$" SHA256SUMS | sha256sum --strict -c --quiet -)
}
check "SHA256SUMS beside the Linux archive" sums_beside "$linux_a" "$linux_package"
check "SHA256SUMS beside the Windows archive" sums_beside "$windows_a" "$windows_package"

# glibc_versions FILE: every GLIBC_x.y the file asks of the C library (its version needs), one a
# line, lowest first.
glibc_versions() {
  readelf --version-info --wide "$1" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/Name: GLIBC_//' | sort -uV
}
# None newer than 2.28 (RHEL 8, Debian 10, Ubuntu 20.04, SLES 15).
glibc_floor_kept() {
  local newer
  newer="$(glibc_versions "$1" | awk -F. '$1 > 2 || ($1 == 2 && $2 > 28)')"
  [[ -z "$newer" ]] || { echo "  asks for: $(echo $newer)" >&2; return 1; }
}
# The reader itself, on an executable linked against this machine's C library (readelf): it must
# see the versions that one asks for.
reader_sees_versions() {
  [[ -n "$(glibc_versions "$(readlink -f "$(command -v readelf)")")" ]]
}
check "the symbol version reader sees the C library versions readelf asks for" reader_sees_versions
check "the Linux executable asks for no C library symbol newer than GLIBC_2.28" \
  glibc_floor_kept "$linux_a/$exe_path/$name"

# ---------------------------------------------------------------------------------------------
step "signing"
keys="$work/keys"
mkdir -p "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvane throwaway signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$keys/key.pem" -out "$keys/cert.pem" >/dev/null 2>&1
chmod 644 "$keys/key.pem"  # readable by the builder; thrown away with the folder
check "windows preset signs and packs" run "$work/windows-signed.log" \
  build_b windows "$windows_b" -DKVN_BUILD_TESTS=OFF -DKVN_SIGN_CERT="$keys/cert.pem" -DKVN_SIGN_KEY="$keys/key.pem"
signed_dir="$work/signed-unpacked"
mkdir -p "$signed_dir"
python3 -m zipfile -e "$windows_b/$signed_package" "$signed_dir"
signed="$signed_dir/${signed_package%.zip}/$name.exe"
unsigned="$windows_a/$exe_path/$name.exe"
check "the packed .exe is signed: osslsigncode verify" \
  run "$work/verify.log" osslsigncode verify -CAfile "$keys/cert.pem" -in "$signed"
check "the signed archive's SHA256SUMS covers the signed .exe" sums_cover_all "${signed%/*}"
resource() { x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$1" "$2"; }
same_resource() {
  resource "$signed" "$work/signed.rsrc" && resource "$unsigned" "$work/unsigned.rsrc" &&
    [[ -s "$work/unsigned.rsrc" ]] && cmp "$work/signed.rsrc" "$work/unsigned.rsrc"
}
check "the version resource is untouched by signing" same_resource
# What is signed is the Authenticode content: the image's digest, without the signature. Equal
# for the signed .exe and the unsigned reproducible one means the signature covers exactly it.
signed_content_is_reproducible() {
  osslsigncode extract-data -h sha256 -in "$signed" -out "$work/signed.data" >/dev/null &&
    osslsigncode extract-data -h sha256 -in "$unsigned" -out "$work/unsigned.data" >/dev/null &&
    cmp "$work/signed.data" "$work/unsigned.data"
}
check "the signature covers the reproducible executable" signed_content_is_reproducible
check "the build's own executable stays unsigned" cmp "$windows_b/$exe_path/$name.exe" "$unsigned"
check "SHA256SUMS beside the archives holds the signed and the unsigned one" \
  bash -c "$(declare -f sums_beside); sums_beside '$windows_b' '$signed_package' && sums_beside '$windows_b' '$windows_package'"

# ---------------------------------------------------------------------------------------------
step "ansible playbook"
bash "$here/ansible_check.sh" "$linux_a/$linux_package" "$work/fleet"
status=$?
if ((status == 0)); then pass "ansible playbook over local hosts"; else fail "ansible playbook over local hosts"; fi

summary
