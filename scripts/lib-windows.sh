# Shared by scripts/test.sh and scripts/test-windows.sh: the one loop that
# cross-builds the Windows presets with mingw-w64 and runs their tests under
# Wine (each build in its own prefix inside its build folder). Needs
# scripts/lib-ctest.sh sourced first.
# Usage: . scripts/lib-windows.sh; run_windows x64-release x86-release ...
run_windows() {
  built_x64=""
  for arch in "$@"; do
    preset=win-$arch
    # An x86 build runs the side-by-side test with the DLLs and package of
    # the x64 build of its kind, when this run built that one.
    peer=()
    case $arch in
      x86*) x64=build/win-x64${arch#x86}
            [ "$built_x64" = "$x64" ] && peer=(-DQUINTERA_X64_BUILD_DIR="$PWD/$x64") ;;
    esac
    if cmake --preset "$preset" "${peer[@]}" >/dev/null &&
        cmake --build "build/$preset" -j "$QUINTERA_JOBS"; then
      case $arch in x64*) built_x64=build/$preset ;; esac
      run_ctest "windows-$arch" --preset "$preset" -j "$QUINTERA_JOBS"
    else
      echo "windows-$arch: BUILD FAILED"
      FAILED_RUNS="$FAILED_RUNS windows-$arch"
      TOTAL_FAILED=$((TOTAL_FAILED + 1))
    fi
  done
}
