#pragma once
// "Open at Login": an XDG autostart entry that starts the app in the tray
// only ("--tray") when the user logs in. Nothing is kept between calls; the
// file is the state.
#include <string>

namespace orvane::app::loginitem {

// $XDG_CONFIG_HOME/autostart (when that is an absolute path, else
// $HOME/.config/autostart) + "/com.quazel.orvane.login.desktop".
std::string entryPath();

// The entry is there and not marked Hidden=true in its [Desktop Entry] group.
bool isOn();

// Writes (on) or removes (off) the entry; true when the login item is now as
// asked. An entry that is already gone counts as switched off. program is the
// app's own executable; empty means it could not be told, which is refused.
bool set(bool on, const std::string& program, std::string& error);

// "XDG autostart " + entryPath() + " (present)" or " (absent)".
std::string how();

// The entry's text for the given executable.
std::string entryText(const std::string& program);

// Whether an entry's text marks it Hidden=true, read as the desktop entry
// rules say: only the [Desktop Entry] group counts, lines that are neither
// comments, groups nor keys are skipped, blanks around "=" do not matter.
bool hiddenIn(const std::string& text);

} // namespace orvane::app::loginitem
