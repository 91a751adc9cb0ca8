#!/bin/sh
# Fails when a unit test program needs a library of the desktop (X11, GTK, WebKit, libsecret, the
# notification and tray libraries): unit tests run on fakes of those, anywhere. Each argument is a
# program; its DT_NEEDED entries are what the loader would have to find.
set -u
if [ $# -eq 0 ]; then
  echo "no unit test programs given"
  exit 2
fi
status=0
for program in "$@"; do
  if ! dynamic=$(readelf --dynamic "$program"); then
    echo "cannot read $program"
    exit 2
  fi
  needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ -z "$needed" ]; then
    echo "$program names no library at all: not a dynamically linked program?"
    exit 2
  fi
  desktop=$(printf '%s\n' "$needed" |
    grep -E '^lib(X11|Xext|Xcomposite|Xrender|Xfixes|Xi|xcb|gtk|gdk|webkit|javascriptcore|soup|secret|notify|ayatana|appindicator)')
  if [ -n "$desktop" ]; then
    echo "$(basename "$program") needs:" $desktop
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$# unit test programs need no desktop library"
exit "$status"
