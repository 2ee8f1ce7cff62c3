#include "whatsapp/web/WebLog.h"

Q_LOGGING_CATEGORY(lcWhatsappWeb, "dravolen.whatsapp.web", QtWarningMsg)
