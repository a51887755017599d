#!/bin/sh
# Makes the application's sounds: the spoken words in German and English
# (espeak-ng, slowed for children) and the effects (sox), each trimmed,
# normalised to -7 dBFS (lower where the encoding would come near -6.5),
# mono at 22050 Hz, encoded as MP3 (lame). Sounds overlap freely (a tap's
# click over the won jingle, an explosion over a word): two at once stay
# under full scale, where two at -3 dBFS clipped in the mix.
#
#   make_sounds.sh OUT_FOLDER
#
# OUT_FOLDER/de/*.mp3 and OUT_FOLDER/en/*.mp3 hold the words (the same file
# names in both), OUT_FOLDER/fx/*.mp3 the effects, OUT_FOLDER/sounds.txt one
# line per file: its path, length in seconds and peak level.
set -eu
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out/de" "$out/en" "$out/fx"

# sox -R: the same dither and noise every build, so the sounds are the same files on every machine.
finish() {  # finish IN.wav OUT.mp3: trim silence, normalise, encode.
  # The encoder's ringing lifts a hard-edged sound's peak by up to 3 dB; a sound whose decoded peak comes
  # above -6.5 dBFS is normalised lower and encoded again, so that two sounds at once clip in no mix.
  for level in -7 -8 -9 -10; do
    sox -R "$1" -r 22050 -c 1 -b 16 "$tmp/n.wav" silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse \
      pad 0.05 0.1 norm $level
    lame --quiet --noreplaygain -t -m m -b 48 "$tmp/n.wav" "$2"
    lame --quiet --decode "$2" "$tmp/p.wav"
    peak=$(sox "$tmp/p.wav" -n stats 2>&1 | awk '/Pk lev dB/ {print $4}')
    awk -v p="$peak" 'BEGIN { exit !(p <= -6.5) }' && return 0
  done
  echo "make_sounds: $2 still peaks at $peak dBFS" >&2
  return 1
}

say() {  # say VOICE STEM TEXT
  espeak-ng -v "$1" -s 120 -p 55 -g 4 -w "$tmp/w.wav" "$3"
  finish "$tmp/w.wav" "$out/$4/$2.mp3"
}

# Index order of the sound manager's word list does not matter here: the file names say the word.
while IFS='|' read -r stem de en; do
  say de "$stem" "$de" de
  say en-us "$stem" "$en" en
done <<'WORDS'
minus|minus|minus
d1|eins|one
d2|zwei|two
d3|drei|three
d4|vier|four
d5|fünf|five
d6|sechs|six
d7|sieben|seven
d8|acht|eight
d9|neun|nine
d10|zehn|ten
plus|plus|plus
gleich|gleich|equals
gutgemacht|Gut gemacht!|Well done!
klasse|Klasse!|Great!
spitze|Spitze!|Brilliant!
super|Super!|Super!
dasstimmt|Das stimmt!|That's right!
ganaurichtig|Ganz genau richtig!|Exactly right!
WORDS

# A tablet's or a phone's speaker plays little below 300 Hz: each effect keeps most of its sound above that, or the
# child hears a hit, a crash or the time warp hardly at all.
fx() {  # fx STEM SOX-ARGUMENTS...: synthesise into a WAV, then finish it.
  stem=$1
  shift
  sox -R -n -r 22050 -c 1 -b 16 "$tmp/e.wav" "$@"
  finish "$tmp/e.wav" "$out/fx/$stem.mp3"
}
fx click synth 0.04 sine 1800 fade 0 0.04 0.03
fx pong synth 0.18 sine 660 fade 0 0.18 0.15
fx star synth 0.12 sine 1320 synth 0.12 sine mix 1760 fade 0 0.12 0.08 pad 0 0.2 echo 0.8 0.7 60 0.4
fx success synth 0.5 sine 523:1046 fade 0 0.5 0.2 repeat 1
fx won synth 0.9 square 392:784 vol 0.4 fade 0 0.9 0.4
fx lost synth 0.8 sine 440:180 fade 0 0.8 0.4
fx trash synth 0.35 pinknoise bandpass 1500 1200 fade 0 0.35 0.3
fx poof synth 0.3 pinknoise bandpass 900 700 fade 0.02 0.3 0.25
fx explosion synth 0.9 pinknoise highpass 200 lowpass 1800 fade 0 0.9 0.8
fx whoosh synth 0.5 pinknoise bandpass 1200 400 fade 0.2 0.5 0.3
fx split synth 0.25 sine 900:1500 synth 0.25 sine mix 1200:1900 fade 0 0.25 0.1
fx timeWarpEnabled synth 0.4 sine 300:1200 fade 0 0.4 0.1
fx timeWarp synth 0.8 sine 500 tremolo 8 90 fade 0.1 0.8 0.2
fx endTimeWarp synth 0.4 sine 1200:300 fade 0 0.4 0.1

: > "$out/sounds.txt.new"
for f in "$out"/de/*.mp3 "$out"/en/*.mp3 "$out"/fx/*.mp3; do
  lame --quiet --decode "$f" "$tmp/d.wav"
  len=$(soxi -D "$tmp/d.wav")
  peak=$(sox "$tmp/d.wav" -n stats 2>&1 | awk '/Pk lev dB/ {print $4}')
  echo "${f#$out/} $len $peak" >> "$out/sounds.txt.new"
done
mv "$out/sounds.txt.new" "$out/sounds.txt"
