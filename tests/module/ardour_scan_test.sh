#!/bin/sh
# Ardour's VST 3 scanner, run on the built bundle the way Ardour runs it when
# it discovers plug-ins, must report the module's four classes.
#
# Usage: ardour_scan_test.sh BUNDLE. Exits 77 (skipped) when the scanner is
# not installed or the module is a sanitizer build.
set -u

bundle=$1
scanner=/usr/lib/ardour7/ardour-vst3-scanner

if [ ! -x "$scanner" ]; then
  echo "SKIP: $scanner is not installed (Debian package ardour)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An AddressSanitizer build of the module cannot be hosted by the
# uninstrumented scanner (its runtime must come first; preloaded, the scan
# succeeds but the scanner then hangs at exit). The default build runs this.
# The same holds for ThreadSanitizer, whose runtime refuses to start inside
# an uninstrumented process.
if ldd "$bundle"/Contents/x86_64-linux/*.so 2>/dev/null | grep -Eq 'lib(asan|tsan)'; then
  echo "SKIP: sanitizer build of the module; the scanner is checked in the default build"
  exit 77
fi

# The scanner writes its cache below the user's cache folder; keep it out of
# the real home.
HOME=$work XDG_CACHE_HOME=$work/cache LD_LIBRARY_PATH=/usr/lib/ardour7 \
  timeout 120 "$scanner" -f -v "$bundle" >"$work/out.txt" 2>&1
status=$?
cat "$work/out.txt"
if [ $status -ne 0 ]; then
  echo "FAIL: scanner exited with $status"
  exit 1
fi

fail=0
for name in "Vortalis" "Vortalis (Retained GUI)" "Vortalis (Retained Headless)" "Vortalis (2008)" "Vortalis (Studio)"; do
  if ! grep -qxF "[Info]: Found Plugin: $name" "$work/out.txt"; then
    echo "FAIL: the scanner did not report \"$name\""
    fail=1
  fi
done
found=$(grep -c '^\[Info\]: Found Plugin: ' "$work/out.txt")
if [ "$found" -ne 5 ]; then
  echo "FAIL: $found classes reported, want 5"
  fail=1
fi
if ! grep -qxF "[Info]: Class count: 5" "$work/out.txt"; then
  echo "FAIL: the factory did not report 5 classes"
  fail=1
fi
# Each class was instantiated: the scanner read stereo main buses from it.
buses=$(grep -c 'n_inputs="2" n_outputs="2"' "$work/out.txt")
if [ "$buses" -ne 5 ]; then
  echo "FAIL: $buses classes with a stereo input and output, want 5"
  fail=1
fi
cache=$(find "$work/cache" -name '*.v3i' | head -n 1)
if [ -z "$cache" ]; then
  echo "FAIL: no scanner cache file written"
  fail=1
fi
exit $fail
