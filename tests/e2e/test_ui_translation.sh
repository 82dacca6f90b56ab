#!/usr/bin/env bash
# The sample menu in the player's language on the real multiplayer program:
# with a translation file in the home folder, cl_language 1 shows the menu's
# items in French. Its screenshot matches, where the items are, the one of
# a menu whose script names the French texts itself, and differs there from
# the English menu that cl_language 0 shows with the same file.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_DISKAUDIOFILE="$work/audio.raw"

# The items' English texts and their French ones (the menu's letters hold
# no accents).
translation_file() {
  mkdir -p "$1/main/translations"
  cat > "$1/main/translations/sample.cfg" << 'EOF'
#version "sample 1"
{
	english		"START SAMPLE MAP"
	french		"LANCER LA CARTE"
	german		"BEISPIELKARTE STARTEN"
	italian		"AVVIA LA MAPPA"
	spanish		"INICIAR EL MAPA"
}
{
	english		"CONNECT TO "
	french		"SE CONNECTER A "
	german		""
	italian		""
	spanish		""
}
{
	english		"SERVERS"
	french		"SERVEURS"
	german		"SERVER"
	italian		"SERVER"
	spanish		"SERVIDORES"
}
{
	english		"QUIT"
	french		"QUITTER"
	german		"BEENDEN"
	italian		"ESCI"
	spanish		"SALIR"
}
EOF
}
translation_file "$work/english"
translation_file "$work/french"
# The reference: the menu's own script names the French texts.
mkdir -p "$work/reference/main/ui"
sed -e 's/"START SAMPLE MAP"/"LANCER LA CARTE"/' -e 's/"CONNECT TO "/"SE CONNECTER A "/' \
  -e 's/"SERVERS"/"SERVEURS"/' -e 's/"QUIT"/"QUITTER"/' \
  base/main/ui/main.menu > "$work/reference/main/ui/main.menu"
grep -q '"QUITTER"' "$work/reference/main/ui/main.menu"

# menu_shot HOME LANGUAGE: the menu's screenshot of a run with that home
# folder and cl_language, as a plain picture in HOME.ppm; the run's output
# goes to HOME.log.
menu_shot() {
  run_mp 90 +set fs_basepath "$work/base" +set fs_homepath "$work/$1" +set net_noudp 1 +set r_mode 3 \
    +set r_fullscreen 0 +set cl_language "$2" "+wait 20" +screenshot +quit
  printf '%s\n' "$out" > "$work/$1.log"
  expect_rc 0
  expect_match '^ui: sample menu ready'
  expect_no_match 'ERROR|built-in menu'
  local shot=$work/$1/main/screenshots/shot0000.tga
  if [ -s "$shot" ]; then
    # The rows of the four items (y 200 to 386 of the 640 x 480 window).
    tgatoppm "$shot" | pamcut -left 0 -top 190 -width 640 -height 210 > "$work/$1.ppm"
  else
    echo "FAIL: no screenshot of the $1 menu"; failures=$((failures + 1))
  fi
}
menu_shot english 0
expect_match '^Loaded 4 translation strings from translations/sample.cfg'
menu_shot french 1
expect_match '^Loaded 4 translation strings from translations/sample.cfg'
menu_shot reference 0

# differing A B: how many pixels of the two pictures differ.
differing() {
  pamarith -difference "$work/$1.ppm" "$work/$2.ppm" | pnmtoplainpnm | tail -n +4 | tr -s ' \t' '\n\n' |
    awk 'NF { s += $1; if (++k == 3) { if (s > 0) n++; s = 0; k = 0 } } END { print n + 0 }'
}
if [ -s "$work/french.ppm" ] && [ -s "$work/reference.ppm" ] && [ -s "$work/english.ppm" ]; then
  same=$(differing french reference)
  if [ "$same" -ne 0 ]; then
    echo "FAIL: the French menu differs from its reference in $same pixels"; failures=$((failures + 1))
  fi
  # Each item's text is another: hundreds of the letters' cells differ.
  changed=$(differing french english)
  if [ "$changed" -lt 500 ]; then
    echo "FAIL: the French menu differs from the English one in only $changed pixels"; failures=$((failures + 1))
  fi
fi
out=$(cat "$work/english.log" "$work/french.log" "$work/reference.log")
finish
