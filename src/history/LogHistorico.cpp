#include "history/LogHistorico.h"

Q_LOGGING_CATEGORY(lcHistorico, "dravolen.history", QtWarningMsg)
