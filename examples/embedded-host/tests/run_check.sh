#!/bin/sh
# Runs the example host with a checker in the widget's place, on settings
# and downloads in a folder of its own.
#   run_check.sh <embedded_host> <python3> <check_widget_settings.py>
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
cat > "$work/widget" <<SH
#!/bin/sh
exec "$2" "$3"
SH
chmod +x "$work/widget"
bash "$(dirname "$0")/../demo.sh" "$1" --widget "$work/widget" --dir "$work/downloads"
