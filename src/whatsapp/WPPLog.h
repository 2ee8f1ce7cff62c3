#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the WhatsApp component and its engines (off unless enabled by rules).
Q_DECLARE_LOGGING_CATEGORY(lcWhatsApp)
