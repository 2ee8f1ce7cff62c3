#pragma once

#include <QTest>

// The browser engines as the rows of a test's global data (column "navegador"): WEB in QtWebEngine,
// NAVEGADOR in the machine's Chromium. DRAVOLEN_TEST_MOTOR (WEB or NAVEGADOR) keeps one of them, so
// ctest runs each engine as a test of its own (dravolen_add_test's ENGINES).
inline void engineRows()
{
    QTest::addColumn<bool>("navegador");
    const QByteArray only = qgetenv("DRAVOLEN_TEST_MOTOR");
    if (only.isEmpty() || only == "WEB")
        QTest::newRow("WEB") << false;
    if (only.isEmpty() || only == "NAVEGADOR")
        QTest::newRow("NAVEGADOR") << true;
}
