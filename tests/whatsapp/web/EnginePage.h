#pragma once

#include <QString>
#include <QVariant>

class QWebEnginePage;
class TWPPPageEngine;

// What a script evaluates to in the page an engine shows, WEB or NAVEGADOR, as the tests ask it;
// an invalid value when the page does not answer within a minute.
QVariant evaluateInPage(TWPPPageEngine *engine, const QString &script);
QVariant evaluateInPage(QWebEnginePage *page, const QString &script);
