#pragma once

#include "whatsapp/web/WaJsBundle.h"

#include <QString>
#include <chrono>

// Whether a wa-js bundle can serve the bridge, told before WhatsApp Web ever sees it: loaded in a blank
// page of the engine's browser (no WhatsApp needed) it must run without an exception and define
// WPP.version and every function of LibraryNames; its text must name every event of the table; and it
// must be newer than the built-in bundle, which would be used otherwise.
namespace WaJsCheck {

// What the blank page made of the script from pageScript().
struct PageResult
{
    enum class Outcome {
        Answered, // text: the page's report
        Broke, // the page crashed or never finished loading it, which is the bundle's doing; text: why
        Unavailable, // no blank page could be had (the browser did not start); text: why
    };
    Outcome outcome = Outcome::Unavailable;
    QString text;
};

struct Verdict
{
    enum class Outcome { Usable, Refused, Unchecked };
    Outcome outcome = Outcome::Refused;
    QString reason; // Portuguese, short: "falta WPP.chat.sendTextMessage"
    WaJsBundle bundle; // with the version the page said
};

constexpr std::chrono::milliseconds defaultLimit { std::chrono::seconds(30) }; // the bundle's loading
constexpr std::chrono::milliseconds blankPageLimit { std::chrono::seconds(30) }; // the page before it

// A script that loads source in the page it runs in (after the library's configuration, as WhatsApp
// Web's page has it) and evaluates to a JSON text: what went wrong, WPP.version, the functions
// missing. For a page of its own: it leaves the library behind.
QString pageScript(const QString &source);

Verdict judge(const WaJsBundle &bundle, const PageResult &page);

QString notNewerReason(); // "não é mais novo que o embutido (4.6.0)"
QString hungReason(std::chrono::milliseconds limit); // the page still loading it at the limit
QString crashedReason(); // the page's process ended while loading it

// The lines the console gives the choice: "Usando o wa-js ..." and the refusals.
QString usingLine(const WaJsBundle &bundle);
QString refusedLine(const QString &label, const QString &reason);
QString uncheckedLine(const QString &label, const QString &reason);

} // namespace WaJsCheck
