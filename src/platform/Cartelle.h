// Special folders: the shell folder ids of the Windows peers mapped to XDG folders.
#pragma once

#include <QString>

// Shell folder ids, with the values the Windows shell gives them.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYMUSIC = 0x000d;
inline constexpr int CSIDL_MYVIDEO = 0x000e;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
// Not a shell id: the user's downloads folder, which has none.
inline constexpr int CSIDL_FILOVANE_DOWNLOADS = 0x7f01;

namespace Piattaforma {

// The folder behind a shell folder id, without trailing separator; empty for an
// id that has no folder here. The folder need not exist.
//
//   CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY  desktop (XDG_DESKTOP_DIR)
//   CSIDL_PERSONAL                         documents (XDG_DOCUMENTS_DIR)
//   CSIDL_MYMUSIC, _MYVIDEO, _MYPICTURES   music, videos, pictures
//   CSIDL_TEMPLATES                        templates (XDG_TEMPLATES_DIR)
//   CSIDL_APPDATA, CSIDL_LOCAL_APPDATA     user data (XDG_DATA_HOME, ~/.local/share)
//   CSIDL_COMMON_APPDATA                   first system data folder (XDG_DATA_DIRS, /usr/local/share)
//   CSIDL_COMMON_DOCUMENTS                 public share + "/Documents" (XDG_PUBLICSHARE_DIR)
//   CSIDL_PROFILE                          home folder
//   CSIDL_WINDOWS                          "/"
//   CSIDL_SYSTEM                           "/usr/bin"
//   CSIDL_PROGRAM_FILES                    "/opt"
//   CSIDL_FILOVANE_DOWNLOADS               downloads (XDG_DOWNLOAD_DIR)
QString CartellaDiSistema(int id);

} // namespace Piattaforma
