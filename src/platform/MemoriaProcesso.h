#pragma once

#include <QtGlobal>

namespace platform {

// Resident memory of a running process in bytes (the working set on Windows); -1 when the process
// is gone or the system does not tell.
qint64 memoriaResidente(qint64 pid);

} // namespace platform
