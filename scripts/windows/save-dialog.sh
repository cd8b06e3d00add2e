# Sourced by the checks that drive qbd-gui.exe's "Convert QBD" under Wine.
# save_dialog: prints the window of Wine's save dialog, which has no name of
# its own under Xvfb: it is the program's one visible window besides
# "Convert QBD"; fails while there is none.
save_dialog() {
  local window
  for window in $(xdotool search --onlyvisible --classname 'qbd-gui.exe'); do
    case $(xdotool getwindowname "$window") in
      "Convert QBD" | "Default IME" | qbd-gui) ;;
      *) echo "$window"; return 0 ;;
    esac
  done
  return 1
}
