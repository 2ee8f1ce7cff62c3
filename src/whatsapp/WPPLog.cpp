#include "whatsapp/WPPLog.h"

Q_LOGGING_CATEGORY(lcWhatsApp, "dravolen.whatsapp", QtWarningMsg)
