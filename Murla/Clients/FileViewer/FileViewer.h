#pragma once
// Showing a folder in the desktop's file manager.
//
// showFolder asks the file manager over the session bus (org.freedesktop.FileManager1.ShowFolders, which
// the common file managers serve) and, when nobody answers there, hands the folder to xdg-open. The folder
// travels as a file:// URI, as an argument, never through a shell. Returns once the request is handed
// over (at most a couple of seconds), without waiting for the window; failures are logged, never reported.
// Callable from any thread.
#include <filesystem>

#include "MurlaCore/Shared/Operation.h"

struct FileViewer {
  Operation<void(std::filesystem::path folder)> showFolder{"FileViewer.showFolder"};

  static FileViewer live();
};
