#!/usr/bin/env bash
# Fails when a module includes a header of a module it does not link, or
# when the core includes Qt. The table below is the one src/CMakeLists.txt
# links by; docs/architecture.md draws it.
#   scripts/check-modules.sh          check src/, tools/ and python/src
#   scripts/check-modules.sh --graph  also print the library graph (dot)
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_use=(
  [platform]="platform"
  [protocol]="platform protocol"
  [serial]="platform serial"
  [format]="platform protocol format"
  [stats]="platform protocol stats"
  [workers]="platform protocol serial stats workers"
  [health]="platform protocol serial stats workers health"
  [recording]="platform protocol serial stats workers health format recording"
  [publish]="platform alarms protocol serial stats workers health format publish"
  [trends]="platform protocol serial stats workers trends"
  [console]="platform protocol serial stats workers health trends format recording dialog console"
  [dialog]="dialog"
  [alarms]="alarms"
  [present]="platform alarms protocol serial stats workers health trends format recording console dialog present"
  [session]="platform alarms protocol serial stats workers health trends format recording publish console dialog present session"
  [view]="platform alarms protocol serial stats workers health trends format recording publish console dialog present session view"
  [winview]="platform alarms protocol serial stats workers health trends format recording publish console dialog present session winview"
  [tools/sim]="platform protocol serial format"
  [tools/cli]="platform alarms protocol serial stats workers health trends format recording publish console dialog present session"
  [python]="platform protocol serial stats workers health trends format recording console dialog session"
)
core="platform protocol format alarms serial stats workers health trends recording console session"
# Qt stays out of the core and of what the Win32 window shares with the Qt one.
qt_free="$core dialog present winview"

failures=0
check_file() {  # module file
  local module=$1 file=$2 header used
  while IFS= read -r header; do
    used=${header%%/*}
    case " ${may_use[$module]} " in
      *" $used "*) ;;
      *) if [ -d "src/$used" ]; then
           echo "$file: includes \"$header\", but $module may not use $used" >&2
           failures=$((failures + 1))
         fi ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\/[^"]*\)".*/\1/p' "$file")
  if [[ " $qt_free " == *" $module "* ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
    echo "$file: $module may not include Qt" >&2
    failures=$((failures + 1))
  fi
}

for module in "${!may_use[@]}"; do
  dir=src/$module
  [[ $module == tools/* ]] && dir=$module
  [[ $module == python ]] && dir=python/src
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    check_file "$module" "$file"
  done < <(find "$dir" -name '*.h' -o -name '*.cpp')
done

if [ "${1:-}" = "--graph" ]; then
  echo "digraph modules {"
  for module in "${!may_use[@]}"; do
    for used in ${may_use[$module]}; do
      [ "$used" != "${module##*/}" ] && [ "$used" != "$module" ] && echo "  \"$module\" -> \"$used\";"
    done
  done
  echo "}"
fi

if [ $failures -gt 0 ]; then
  echo "check-modules: $failures include(s) across module lines" >&2
  exit 1
fi
echo "check-modules: every include stays within its module's lines"
