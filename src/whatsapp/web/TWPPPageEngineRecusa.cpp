// A browser WhatsApp Web turns away: instead of starting, WhatsApp Web shows a page of its own asking
// for another browser or a newer one. Told by that page's words, so the user learns why nothing comes
// instead of watching the page reload every half hour.
#include "whatsapp/web/TWPPPageEngine.h"

#include "whatsapp/web/WebLog.h"

#include <QRegularExpression>

namespace {

constexpr int kPageTextInTheLine = 300; // what asks for another browser comes first

} // namespace

bool TWPPPageEngine::refusesBrowser(const QString &pageText)
{
    // The wording changes from time to time and follows the browser's language: a browser named
    // together with updating it or with what is supported, in the languages users here meet.
    static const QRegularExpression browser(
        QStringLiteral(R"(\b(browser\w*|navegador\w*|navigateur\w*|chrome|chromium|firefox|safari|edge|opera)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression remedy(
        QStringLiteral(R"(\b(updat\w*|upgrad\w*|support\w*|compat\w*|kompatib\w*|atualiz\w*|actualiz\w*|)"
                       R"(suportad\w*|soportad\w*|admitid\w*|aggiorn\w*|aktualisier\w*|unterst[uü]tz\w*|)"
                       R"(mett\w* à jour|mise à jour|pris en charge)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pageText.contains(browser) && pageText.contains(remedy);
}

QString TWPPPageEngine::refusalText() const
{
    return QStringLiteral(
        "O WhatsApp Web recusou este navegador (%1). Use o motor NAVEGADOR com o Chromium, Chrome ou Edge atual.")
        .arg(browserDescription());
}

void TWPPPageEngine::onPageWithoutApplication(const QString &pageText)
{
    if (isPageReady() || !refusesBrowser(pageText)) {
        qCDebug(lcWhatsAppWeb) << "page without WhatsApp Web:" << pageText.left(200);
        return;
    }
    // Known from now on: the page is reloaded after the longest wait, and without the line of a page
    // that is only slow.
    m_browserRefused = true;
    const QString text = refusalText();
    const auto now = TWPPAckFollowUp::Clock::now();
    if (m_lastRefusalLine == TWPPAckFollowUp::Clock::time_point {}
        || now - m_lastRefusalLine >= m_options.refusalLineSpacing) {
        m_lastRefusalLine = now;
        QString shown = pageText.simplified();
        if (shown.size() > kPageTextInTheLine)
            shown = shown.left(kPageTextInTheLine) + QStringLiteral("…");
        Q_EMIT warning(text, shown);
        if (stopped())
            return;
    }
    // The panel says it as long as it holds, also after another notice took its place.
    if (m_panelNotice != text)
        Q_EMIT linkNotice(text);
}

void TWPPPageEngine::endRefusal()
{
    if (!m_browserRefused)
        return;
    m_browserRefused = false;
    if (m_panelNotice == refusalText())
        Q_EMIT linkNotice(QString());
}
