#!/bin/sh
# generate.sh -- rebuilds the small engine sounds with sox (mono, 16-bit, 22.05 kHz to keep them small).
set -eu
cd "$(dirname "$0")"
# A low two-tone hum with a slow wobble; loops cleanly because both tones fit the 1 s length whole.
sox -n -r 22050 -c 1 -b 16 engine_loop.wav synth 1.0 sine 55 sine 110 remix 1,2 tremolo 8 40 gain -6
# A short noise burst with a fast decay.
sox -n -r 22050 -c 1 -b 16 shot.wav synth 0.25 brownnoise fade q 0 0.25 0.22 gain -3
# A tiny click for UI buttons.
sox -n -r 22050 -c 1 -b 16 ui_click.wav synth 0.04 sine 1800 fade q 0.002 0.04 0.035 gain -8
# A voice-like sample for headless clients' file microphones: a gliding buzz that comes and goes like
# syllables (8 kHz is enough for voice and keeps it small).
sox -n -r 8000 -c 1 -b 16 voice_sample.wav synth 1.5 sawtooth 120-200 gain -8 tremolo 4 90 lowpass 2500
# Weapons: a metallic slide when aiming starts, a sharp crack per shot (the rifle's lower and longer).
sox -n -r 22050 -c 1 -b 16 aim_pistol.wav synth 0.12 square 900-400 fade q 0.005 0.12 0.08 gain -12
sox -n -r 22050 -c 1 -b 16 aim_rifle.wav synth 0.18 square 600-250 fade q 0.005 0.18 0.1 gain -12
sox -n -r 22050 -c 1 -b 16 shot_pistol.wav synth 0.18 whitenoise fade q 0 0.18 0.16 lowpass 4000 gain -4
sox -n -r 22050 -c 1 -b 16 shot_rifle.wav synth 0.22 brownnoise fade q 0 0.22 0.2 gain -2
