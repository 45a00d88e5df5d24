#!/usr/bin/env bash
# The roster printing through a print spooler of its own by LPT1=printer:NAME:
# a spooler (cupsd) and a printer that speaks IPP Everywhere (ippeveprinter),
# in a private directory, in a network namespace with only the loopback, so
# that no packet leaves this machine; the printer's DNS-SD needs a bus and
# avahi, which run in there too. Everything is stopped at the end.
#   spooler_test.sh ROSTER DEMO_CLUB_DIR RAW_PRINTER
# Exit 77 (skipped) with the reason where no spooler can be started here.
set -uo pipefail

roster=$(realpath "$1")
club=$(realpath "$2")
raw_printer=$(realpath "$3")

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [ -z "${HOLV_SPOOLER_INSIDE:-}" ]; then
  for tool in cupsd lpadmin lpstat cupsreject cupsdisable ippeveprinter ipptool avahi-daemon dbus-daemon pdftotext unshare; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -x "$roster" ] || { echo "no roster at $roster"; exit 1; }
  [ -f "$club/members.dta" ] || { echo "no demo club in $club"; exit 1; }
  # A namespace of its own for the network and the mounts: as root, or as
  # a user who may map himself to root in a user namespace.
  if [ "$(id -u)" -eq 0 ]; then
    ns=(unshare --net --mount --propagation private)
  else
    ns=(unshare --user --map-root-user --net --mount --propagation private)
  fi
  "${ns[@]}" true 2>/dev/null || skip "cannot make a network namespace here (${ns[*]})"
  HOLV_SPOOLER_INSIDE=1 PATH=$PATH:/usr/sbin exec "${ns[@]}" bash "$0" "$@"
fi

# ---- inside the namespace: only lo, and /run of our own ----
ip link set lo up || skip "cannot bring up the loopback in the namespace"
mount -t tmpfs tmpfs /run || skip "cannot mount a private /run"
mkdir -p /run/dbus /run/avahi-daemon /run/cups

dir=$(mktemp -d "${TMPDIR:-/tmp}/holv-spooler.XXXXXX")
chmod 755 "$dir"  # the spooler's filters run as lp
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "${failures:-1}" -ne 0 ] && [ -f "$dir/log/error_log" ]; then
    echo "--- the spooler's log, last lines:"
    tail -n 40 "$dir/log/error_log"
  fi
  if [ -n "${HOLV_SPOOLER_KEEP:-}" ]; then echo "kept $dir"; else rm -rf "$dir"; fi
}
trap stop EXIT

# A bus of our own at the system bus's place, for avahi and the printer.
cat > "$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
pids+=($!)

cat > "$dir/avahi.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[wide-area]
enable-wide-area=no
EOF
wait_for() {  # what, then a command that succeeds once it is ready
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  skip "$what did not start"
}
wait_for "the bus" test -S /run/dbus/system_bus_socket
avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits >"$dir/avahi.log" 2>&1 &
pids+=($!)
wait_for "avahi" test -f /run/avahi-daemon/pid

# The printer: takes PDF, keeps every document it is sent, and takes no
# time over the pages.
mkdir -p "$dir/printer"
ippeveprinter -r off -p 8631 -d "$dir/printer" -k -f application/pdf -m "Holvane test printer" -s 600,600 \
  test-printer >"$dir/printer.log" 2>&1 &
pids+=($!)
# And one on a socket for the raw queue, which takes any bytes.
mkdir -p "$dir/raw-printer"
"$raw_printer" 9100 "$dir/raw-printer" 2>"$dir/raw-printer.log" &
pids+=($!)
wait_for "the printer (ippeveprinter)" ipptool -q ipp://127.0.0.1:8631/ipp/print get-printer-attributes.test

# The spooler, wholly in $dir but for its programs and data.
mkdir -p "$dir/etc/ppd" "$dir/spool" "$dir/cache" "$dir/state/certs" "$dir/tmp" "$dir/log" "$dir/out"
chmod 1777 "$dir/out" "$dir/tmp"
export CUPS_SERVER=$dir/cups.sock
cat > "$dir/etc/cupsd.conf" <<EOF
LogLevel debug
Listen $CUPS_SERVER
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat > "$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
EOF
cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/cupsd.log" 2>&1 &
pids+=($!)
wait_for "the spooler (cupsd)" lpstat -r
export HOME=$dir CUPS_SERVERROOT=$dir/etc  # no lpoptions of the user's

lpadmin -p test -E -v ipp://127.0.0.1:8631/ipp/print -m everywhere -D "Office printer" ||
  skip "the spooler cannot set up the printer"
# No driver: a raw queue.
lpadmin -p raw -E -v socket://127.0.0.1:9100 -D "Dot matrix" || skip "the spooler cannot make a raw queue"
lpadmin -p closed -E -v "file://$dir/out/closed.out" -D "Closed" 2>/dev/null
cupsreject -r "out of paper" closed
lpadmin -p paused -E -v "file://$dir/out/paused.out" -D "Paused" 2>/dev/null
cupsdisable -r "toner low" paused
lpadmin -p twin1 -E -v "file://$dir/out/twin1.out" -D "Twins" 2>/dev/null
lpadmin -p twin2 -E -v "file://$dir/out/twin2.out" -D "Twins" 2>/dev/null
lpadmin -d raw

failures=0
check() {  # description, then a test
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# The roster in a copy of the demo club; sets out, err, status.
run_roster() {
  local setting=$1
  rm -rf "$dir/club" && cp -r "$club" "$dir/club"
  out=$(cd "$dir/club" && LPT1=$setting "$roster" 7 2>"$dir/err")
  status=$?
  err=$(cat "$dir/err")
}

# What the roster sends, and the pages it makes of it, without the spooler.
(cd "$club" && LPT1= "$roster" 7 >"$dir/listing.raw" 2>/dev/null)
rm -rf "$dir/club" && cp -r "$club" "$dir/club"
(cd "$dir/club" && LPT1="pdf:$dir/listing.pdf" "$roster" 7)

# The IPP Everywhere printer gets the pages as PDF.
# The text of each page of a PDF, one digest a page, in page order or (with
# "sorted") sorted: a printer that stacks its paper face up is sent the
# last page first.
page_texts() {  # PDF [sorted]
  local pages
  pages=$(pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p')
  for p in $(seq "${pages:-0}"); do pdftotext -layout -f "$p" -l "$p" "$1" - | md5sum; done |
    if [ "${2:-}" = sorted ]; then sort; else cat; fi
}
page_texts "$dir/listing.pdf" sorted >"$dir/listing.pages"
# The printer may still be writing the document down when the spooler has
# the job done: the test waits for it (10 s at most).
received_pdf() {
  local file
  for _ in $(seq 100); do
    file=$(find "$dir/printer" -name '*.pdf' | head -n 1)
    if [ -n "$file" ] && page_texts "$file" sorted >"$dir/received.pages" &&
      cmp -s "$dir/listing.pages" "$dir/received.pages"; then
      break
    fi
    sleep 0.1
  done
  echo "$file"
}
run_roster printer:test
check "printer:test exits 0 with nothing said ($status: $err)" test "$status" -eq 0 -a -z "$err$out"
received=$(received_pdf)
check "the printer received a PDF" test -n "$received"
if [ -n "$received" ]; then
  check "its pages are the roster's pages, each as pdf: makes it" cmp -s "$dir/listing.pages" "$dir/received.pages"
  check "and there are $(wc -l <"$dir/listing.pages") of them" test -s "$dir/listing.pages"
  check "the roster's heading is there" grep -q "Listing of All Golfers" <(pdftotext -layout "$received" -)
fi

# A raw queue gets the bytes; its description names it too, and printer:
# alone is the default, the raw queue.
for setting in printer:raw "printer:Dot matrix" printer:; do
  find "$dir/raw-printer" -type f -delete
  run_roster "$setting"
  check "$setting exits 0 ($status: $err)" test "$status" -eq 0 -a -z "$err"
  received=$(find "$dir/raw-printer" -name '*.raw' | head -n 1)
  check "$setting: the raw queue has the exact bytes" cmp -s "$dir/listing.raw" "${received:-/dev/null}"
done

# Refused, stopped, missing, ambiguous: exit 2 and one line that names the
# printer and the reason; the listing runs as ever.
expect_failure() {  # setting, the line's start, a word of its reason
  run_roster "$1"
  check "$1: exit 2 ($status)" test "$status" -eq 2
  check "$1: one line naming the printer: $err" test "$(printf '%s\n' "$err" | wc -l)" -eq 1
  check "$1: says '$2'" test "${err#"$2"}" != "$err"
  check "$1: gives the reason '$3'" grep -q -- "$3" <<<"$err"
}
expect_failure printer:closed "roster: printer LPT1 (printer:closed): the spooler refused the job: " "not accepting jobs"
expect_failure printer:paused "roster: printer LPT1 (printer:paused): the queue is stopped: " "toner low"
expect_failure printer:nosuch "roster: printer LPT1 (printer:nosuch): no printer has that name; the printers here: " \
  '"closed", "paused", "raw", "test", "twin1", "twin2"'
expect_failure printer:Twins "roster: printer LPT1 (printer:Twins): more than one printer has that description; " \
  '"twin1", "twin2"'
lpadmin -x raw  # the default goes with it
expect_failure printer: "roster: printer LPT1 (printer:): no printer is the default; the printers here: " '"test"'

# A spooler that is not there.
CUPS_SERVER=$dir/none.sock expect_failure printer:test "roster: printer LPT1 (printer:test): cannot reach the print spooler" "none.sock"

echo "$failures failed"
[ "$failures" -eq 0 ]
