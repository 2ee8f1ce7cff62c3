#include "platform/CommonAppData.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shlobj.h>
#endif

namespace platform {

QString commonAppDataFolder()
{
    const QString overridden = qEnvironmentVariable("DRAVOLEN_COMMON_APPDATA");
    if (!overridden.isEmpty())
        return overridden;
#ifdef Q_OS_WIN
    wchar_t path[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT: the folder as it is configured now, not the default location.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString::fromWCharArray(path);
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

} // namespace platform
