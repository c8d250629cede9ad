#pragma once
// The folder where a program keeps its data for the current user, when its
// own folder is not writable.

#include "platform/types.h"

namespace qihe {

// The user's data folder as a program text with "/" between folders and no
// trailing "/"; empty when the system names none.
//   Linux:   $XDG_DATA_HOME when set to an absolute path, else
//            $HOME/.local/share                  "/home/ann/.local/share"
//   Windows: the local application data folder   "C:/Users/ann/AppData/Local"
Text UserDataFolder();

// The user's folder for settings that follow the user, in the same form;
// empty when the system names none.
//   Linux:   $XDG_CONFIG_HOME when set to an absolute path, else
//            $HOME/.config                       "/home/ann/.config"
//   Windows: the roaming application data folder "C:/Users/ann/AppData/Roaming"
Text UserSettingsFolder();

}  // namespace qihe
