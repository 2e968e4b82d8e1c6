# Sourced by every script that builds or tests: sets huestrip_jobs, how many
# compile or test jobs a step may run at once. HUESTRIP_JOBS sets it, for a
# machine shared with others; without it, one job a core. CMake and CTest get
# it too, for the builds and test runs that name no -j of their own.
huestrip_jobs=${HUESTRIP_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $huestrip_jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "HUESTRIP_JOBS is '$huestrip_jobs'; it must be a whole number from 1 to 9999" >&2
  exit 64
fi
export CMAKE_BUILD_PARALLEL_LEVEL=$huestrip_jobs CTEST_PARALLEL_LEVEL=$huestrip_jobs
