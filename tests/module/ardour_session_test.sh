#!/bin/sh
# A session round trip in Ardour itself, headless: a new session on the dummy
# backend with one stereo track and the plug-in class on it, Depth and
# Feedback set to 30 % from the host, 3 s of the backend's white noise
# recorded and rendered through the plug-in; the session saved and closed,
# then reopened in a new Ardour process (which restores the plug-in's state
# and sends every saved parameter value back) and the same region rendered
# again. The two renders must be equal to the bit, and silent input must give
# silent output after reopening.
#
# Usage: ardour_session_test.sh BUNDLE CLASS. Exits 77 (skipped) when Ardour
# or its dummy backend is not available, or the module is a sanitizer build.
set -u

bundle=$1
class=$2
here=$(cd "$(dirname "$0")" && pwd)
lua=/usr/bin/ardour7-lua
scanner=/usr/lib/ardour7/ardour-vst3-scanner

for tool in "$lua" "$scanner"; do
  if [ ! -x "$tool" ]; then
    echo "SKIP: $tool is not installed (Debian package ardour)"
    exit 77
  fi
done
if [ ! -d "$bundle" ]; then
  echo "FAIL: no bundle at $bundle"
  exit 1
fi

# As in ardour_scan_test.sh: an uninstrumented Ardour cannot host a
# sanitizer build of the module.
if ldd "$bundle"/Contents/x86_64-linux/*.so 2>/dev/null | grep -Eq 'lib(asan|tsan)'; then
  echo "SKIP: sanitizer build of the module; the session round trip is checked in the default build"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ardour keeps its configuration, plug-in cache and scan log below the
# user's folders: all of them in the work folder, never the real home. It
# looks for VST 3 bundles in VST3_PATH, which holds only the bundle under
# test, and Ardour's session tool reads plug-ins from the scanner's cache
# without scanning: the scanner fills that cache first, as Ardour runs it.
# The bundle is copied, so a rebuild during the run cannot change it, and its
# files are dated in the past: Ardour takes a cache entry that is not newer
# than the module, as one written in the second the module was linked, for
# out of date and ignores the plug-in.
mkdir -p "$work/home" "$work/vst3" "$work/out"
cp -R "$bundle" "$work/vst3/Vortalis.vst3" || exit 1
find "$work/vst3" -exec touch -h -d "@$(( $(date +%s) - 60 ))" {} +
HOME=$work/home
XDG_CONFIG_HOME=$work/home/.config
XDG_CACHE_HOME=$work/home/.cache
XDG_DATA_HOME=$work/home/.local/share
VST3_PATH=$work/vst3
export HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME VST3_PATH

if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -f "$work/vst3/Vortalis.vst3" \
    >"$work/scan.txt" 2>&1; then
  cat "$work/scan.txt"
  echo "FAIL: Ardour's scanner failed on the bundle"
  exit 1
fi

# Runs one step; its output is shown with Ardour's own chatter left out.
# Returns 0 when the step printed its DONE line, 77 when it found no dummy
# backend, 1 otherwise.
run_step() {
  step=$1
  log=$work/$step.log
  start=$(date +%s)
  timeout 300 "$lua" "$here/ardour_session_$step.lua" "$here/ardour_session_render.lua" \
    "$work/session" "$class" "$work/out" >"$log" 2>&1
  status=$?
  echo "--- $step ($(( $(date +%s) - start )) s, exit $status)"
  if grep -q '^SKIP: ' "$log"; then
    grep '^SKIP: ' "$log"
    return 77
  fi
  if ! grep -q '^DONE: ' "$log"; then
    cat "$log"
    echo "FAIL: the $step step did not finish"
    return 1
  fi
  grep -E '^(parameters|recorded|DONE)' "$log"
  return 0
}

echo "class: $class"
run_step create
status=$?
[ $status -eq 0 ] || exit $status
run_step reopen
status=$?
[ $status -eq 0 ] || exit $status

echo "--- comparison"
"$lua" "$here/ardour_session_compare.lua" "$work/out"
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: \"$class\" does not survive a session reload in Ardour"
  exit 1
fi
echo "PASS: \"$class\" renders the same after a session reload in Ardour"
exit 0
