#!/usr/bin/env bash
# The voice training, measured: for each synthesized voice with and without
# the simulated cheap microphone, an adaptation from 20 and from 40 read
# sentences (with a fifth more held back to judge it): its time, its peak
# memory (the largest of Murmel and the tools it runs) and the word errors
# on the held-back sentences before and after.
#
#   bench/voice-training.sh MURMEL
set -euo pipefail
cd "$(dirname "$0")/.."
murmel=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

printf '%-6s %-6s %-9s %8s %10s %s\n' voice mic sentences seconds "peak MB" "held-back word errors"
for voice in slt rms awb; do
    for microphone in clean cheap; do
        corpus=$work/$voice-$microphone
        scripts/voice-corpus "$voice" "$microphone" data/training/en-US.txt "$corpus"
        for adapting in 20 40; do
            total=$((adapting + adapting / 4))
            set=$work/set
            rm -rf -- "$set" "$work/home"
            mkdir -p "$set" "$work/home"
            for text in $(ls "$corpus"/*.txt | head -n "$total"); do
                cp -- "$text" "${text%.txt}.wav" "$set/"
            done
            status=0
            HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state \
                /usr/bin/time -f '%e %M' -o "$work/time" "$murmel" --train-from "$set" \
                >"$work/out" 2>/dev/null || status=$?
            read -r seconds kilobytes <"$work/time"
            counts=$(head -n 1 "$work/out")
            printf '%-6s %-6s %-9s %8s %10s %s (exit %d)\n' "$voice" "$microphone" "$adapting" \
                "$seconds" "$((kilobytes / 1024))" "$counts" "$status"
        done
    done
done
