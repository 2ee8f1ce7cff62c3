/*
 * Defines the web engine's logging category, quiet below warnings by default.
 */
#include "whatsapp/web/WebLog.h"

Q_LOGGING_CATEGORY(lcWhatsAppWeb, "dravolen.whatsapp.web", QtWarningMsg)
