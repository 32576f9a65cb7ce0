#!/usr/bin/env bash
# dlltool for the Windows cross build (NAVTRAK_DLLTOOL, set by
# mingw-w64-x86_64.cmake). dlltool names the symbols of an import library
# after the path given to --output-lib (_head_<path>), and those symbols end
# up in the DLL linked with it: an absolute path puts the build folder into
# Navtrak.xpl. This runs dlltool in the output folder with the bare file name,
# so that the same source gives the same DLL in any folder.
#
#   mingw-dlltool.sh DLLTOOL_ARGUMENTS...
set -euo pipefail
args=()
dir=.
while (($#)); do
  case $1 in
  --output-lib | -l)
    dir=$(dirname "$2")
    args+=("$1" "$(basename "$2")")
    shift 2
    ;;
  --input-def | -d)
    # Read from the output folder: made absolute.
    args+=("$1" "$(realpath "$2")")
    shift 2
    ;;
  *)
    args+=("$1")
    shift
    ;;
  esac
done
cd "$dir"
exec x86_64-w64-mingw32-dlltool "${args[@]}"
