#!/usr/bin/env bash
# The voice training, measured: for each synthesized voice with and without
# the simulated cheap microphone, an adaptation from 20 and from 40 read
# sentences (with a fifth more held back to judge it): its time, its peak
# memory (the largest of Murmel and the tools it runs), the word errors on
# the held-back sentences of the standard model and of each adapted model
# (MAP alone, MLLR then MAP), and how much of the time the MLLR steps took
# (the transform, the second statistics and MAP, their share of judging).
#
#   bench/voice-training.sh MURMEL [VOICES [MICROPHONES [SENTENCES]]]
#
# e.g. bench/voice-training.sh build/rel/src/murmel "slt rms" cheap 40
set -euo pipefail
cd "$(dirname "$0")/.."
murmel=$(realpath "$1")
voices=${2:-slt rms awb}
microphones=${3:-clean cheap}
sizes=${4:-20 40}
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

printf '%-6s %-6s %-9s %6s %8s %8s %9s %6s %9s %s\n' voice mic sentences words seconds \
    "MLLR s" "peak MB" standard MAP MLLR+MAP
for voice in $voices; do
    for microphone in $microphones; do
        corpus=$work/$voice-$microphone
        scripts/voice-corpus "$voice" "$microphone" data/training/en-US.txt "$corpus"
        for adapting in $sizes; do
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
            # "word errors on W held-back words: standard model S, adapted
            # model A (MAP m, MLLR+MAP n)"
            read -r words standard map mllr < <(head -n 1 "$work/out" |
                sed -E 's/.* on ([0-9]+) .*standard model ([0-9]+).*MAP ([0-9]+), MLLR\+MAP ([0-9]+).*/\1 \2 \3 \4/;
                        t; s/.* on ([0-9]+) .*standard model ([0-9]+), adapted model ([0-9]+).*/\1 \2 \3 -/;
                        t; s/.*/- - - -/')
            # The MLLR steps' share: the transform, the second run of bw and
            # of map_adapt, and a third of judging (three models of which
            # one is theirs).
            mllrSeconds=$(awk '/Voice training: .* took [0-9]+ ms/ {
                    ms = $(NF - 1); tool = $(NF - 3); seen[tool]++
                    if (tool ~ /^mllr_/ || ((tool == "bw" || tool == "map_adapt") && seen[tool] == 2))
                        total += ms
                    if (tool == "judging") total += ms / 3
                } END { printf "%.1f", total / 1000 }' "$work/home/state/Murmel/Murmel.log" 2>/dev/null ||
                echo -)
            printf '%-6s %-6s %-9s %6s %8s %8s %9s %6s %9s %s (exit %d)\n' "$voice" "$microphone" \
                "$adapting" "$words" "$seconds" "$mllrSeconds" "$((kilobytes / 1024))" "$standard" \
                "$map" "$mllr" "$status"
        done
    done
done
