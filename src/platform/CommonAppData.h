#pragma once

#include <QString>

namespace platform {

// The machine's common application-data folder: DRAVOLEN_COMMON_APPDATA when set (tests, portable
// installs, services); otherwise CSIDL_COMMON_APPDATA on Windows and the XDG data home elsewhere.
// Empty when the system reports none.
QString commonAppDataFolder();

} // namespace platform
