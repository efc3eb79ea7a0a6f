#!/bin/sh
# Runs a Windows program under Wine: the wine on PATH, else the one Debian's
# wine64 package installs outside PATH.
for wine in "$(command -v wine)" "$(command -v wine64)" /usr/lib/wine/wine64; do
  if [ -n "$wine" ] && [ -x "$wine" ]; then
    exec "$wine" "$@"
  fi
done
echo "wine not found: put wine on PATH (Debian: apt-get install wine64)" >&2
exit 127
