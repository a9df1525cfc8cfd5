#!/usr/bin/env bash
# The Debian package as a user's system gets it: made by cpack from this
# build, unpacked with dpkg-deb -x into a temporary root. Its quillmere-cli
# reads a sample file exactly as the build's does and prints the package's
# version, Depends holds what the binaries link, lintian finds no error, and
# man renders both manual pages without a warning.
#   package_test.sh BUILD_DIR VERSION SAMPLES_DIR
set -uo pipefail
build=$(readlink -f "$1")
version=$2
samples=$(readlink -f "$3")
sample=$samples/outlook.pst

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The package, made in the temporary folder from the build as it is.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
fi
deb=$work/out/velmora-quillmere_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); cpack made: $(cd "$work/out" && ls -- *.deb 2>/dev/null)"
  exit 1
fi

# The control fields: the version of the project, Depends from dpkg-shlibdeps
# over both binaries (libpff and libdeflate from the engine, Qt from the wizard).
[ "$(dpkg-deb -f "$deb" Package)" = velmora-quillmere ] || fail "Package is '$(dpkg-deb -f "$deb" Package)'"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is '$(dpkg-deb -f "$deb" Version)', not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpff1 libdeflate0 libssl3 libqt6widgets6; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
for path in usr/bin/quillmere usr/bin/quillmere-cli \
  usr/share/man/man1/quillmere.1.gz usr/share/man/man1/quillmere-cli.1.gz \
  usr/share/bash-completion/completions/quillmere-cli \
  usr/share/applications/velmora-quillmere.desktop \
  usr/share/icons/hicolor/scalable/apps/velmora-quillmere.svg \
  usr/share/velmora-quillmere/how-it-works.html \
  usr/share/doc/velmora-quillmere/copyright usr/share/doc/velmora-quillmere/changelog.gz; do
  [ -f "$root/$path" ] || fail "the package holds no /$path"
done

# The unpacked program: its version, and info and scan of a sample with the
# same words and statuses as the program of the build (the scan's first line
# carries the time it started).
cli=$root/usr/bin/quillmere-cli
[[ $("$cli" --version) == *" $version"* ]] || fail "quillmere-cli --version: $("$cli" --version)"
for args in "info" "scan" "scan --criteria text,subject --scope file --list-duplicates"; do
  # shellcheck disable=SC2086
  "$cli" $args "$sample" >"$work/packaged.out" 2>"$work/packaged.err"
  packaged=$?
  # shellcheck disable=SC2086
  "$build/cli/quillmere-cli" $args "$sample" >"$work/built.out" 2>/dev/null
  built=$?
  [ $packaged -eq 0 ] || fail "quillmere-cli $args: status $packaged: $(cat "$work/packaged.err")"
  [ $packaged -eq $built ] || fail "quillmere-cli $args: status $packaged, the build's $built"
  if ! diff <(sed '/process starts:/d' "$work/built.out") <(sed '/process starts:/d' "$work/packaged.out") >"$work/diff"; then
    fail "quillmere-cli $args prints other lines than the build's:"
    cat "$work/diff"
  fi
  grep -q . "$work/packaged.out" || fail "quillmere-cli $args printed nothing"
done
grep -q '^Quillmere process completed successfully\.$' "$work/packaged.out" || fail "the scan did not complete"

# The completion loads and binds quillmere-cli.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p quillmere-cli' _ \
    "$root/usr/share/bash-completion/completions/quillmere-cli" >/dev/null 2>&1 || fail "the completion does not load"
fi

# Both manual pages render without a warning.
for page in quillmere quillmere-cli; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" \
    >"$work/man.out" 2>"$work/man.err"
  [ -s "$work/man.err" ] && fail "man $page: $(cat "$work/man.err")"
  grep -q '^NAME' "$work/man.out" || fail "man $page rendered no NAME section"
done

# lintian: no error. What else it says is shown, not judged.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1; then
  fail "lintian reports errors:"
fi
cat "$work/lintian.out"

if [ $failures -gt 0 ]; then
  echo "package_test: $failures failure(s)"
  exit 1
fi
echo "package_test: $(basename "$deb") passed"
