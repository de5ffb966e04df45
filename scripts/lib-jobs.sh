# Sourced by every script that builds or tests: QUINTERA_JOBS sets the
# parallel jobs of builds and tests (default: the number of processors).
QUINTERA_JOBS=${QUINTERA_JOBS:-$(nproc)}
case $QUINTERA_JOBS in
  '' | *[!0-9]* | 0)
    echo "QUINTERA_JOBS must be a positive whole number, not '$QUINTERA_JOBS'" >&2
    exit 2
    ;;
esac
