#!/usr/bin/env bash
# Runs a Windows test program under Wine against three quintera-node
# processes (the Linux build's) on free loopback ports; the descriptor's
# Windows path goes to the program in QUINTERA_CLUSTER_DESCRIPTOR. Every
# node started here is killed on the way out, whatever happens.
#   wine_cluster.sh NODE PROGRAM EMULATOR...
#   wine_cluster.sh NODE --command COMMAND...
# The second form runs COMMAND as it is, with QUINTERA_CLUSTER_NODES
# holding the nodes' addresses ("A, B, C") for descriptors of its own.
set -euo pipefail
node=$1
program=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/quintera-wine-cluster.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
ports=$(python3 -c 'import socket
s=[socket.socket() for _ in range(3)]
[x.bind(("127.0.0.1",0)) for x in s]
print(" ".join(str(x.getsockname()[1]) for x in s))')
nodes=""
join=""
i=0
for port in $ports; do
  i=$((i + 1))
  address=127.0.0.1:$port
  "$node" start --data "$dir/n$i" --address "$address" --network-latency-ms 100 \
    ${join:+--join "$join"} >"$dir/n$i.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    grep -q "serving on $address" "$dir/n$i.log" && break
    sleep 0.1
  done
  grep -q "serving on $address" "$dir/n$i.log" || { cat "$dir"/n*.log; exit 1; }
  join=${join:-$address}
  nodes=${nodes:+$nodes, }$address
done
if [ "$program" = --command ]; then
  QUINTERA_CLUSTER_NODES=$nodes "$@"
  exit
fi
printf 'quintera-cluster-descriptor\nversion = 1\ndatabase = wine\nnodes = %s\n' \
  "$nodes" >"$dir/cluster.db"
QUINTERA_CLUSTER_DESCRIPTOR="Z:${dir//\//\\}\\cluster.db" "$@" "$program" --gtest_brief=1
