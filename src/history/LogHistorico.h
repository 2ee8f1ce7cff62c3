#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the history listing and resend (off by default).
Q_DECLARE_LOGGING_CATEGORY(lcHistorico)
