# Shared by the benchmarks that measure at a given size of the process table (sourced, not
# run): idle processes under a name of their own fill the table, and are ended by their ids,
# so that nothing else on the machine is touched.
#   fillers_in WORK   the filler program is copied into the folder WORK, once, first
#   fill_to COUNT     starts fillers until the table holds COUNT processes
#   end_fillers       ends every filler started so far

filler_pids=""

fillers_in() {
  filler="$1/vorlane-filler-$$"
  cp "$(command -v sleep)" "$filler"
}

# table_size: the processes in the table now.
table_size() {
  set -- /proc/[0-9]*
  echo $#
}

fill_to() {
  have=$(table_size)
  while [ "$have" -lt "$1" ]; do
    "$filler" 3600 &
    filler_pids="$filler_pids $!"
    have=$((have + 1))
  done
}

end_fillers() {
  # shellcheck disable=SC2086
  [ -z "$filler_pids" ] || kill $filler_pids 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -z "$filler_pids" ] || wait $filler_pids 2>/dev/null || true
  filler_pids=""
}
