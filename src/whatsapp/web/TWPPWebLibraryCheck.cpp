#include "whatsapp/web/TWPPWebLibraryCheck.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using Outcome = WaJsCheck::PageResult::Outcome;

TWPPWebLibraryCheck::TWPPWebLibraryCheck(const QString &script, std::chrono::milliseconds limit,
    std::function<void(const WaJsCheck::PageResult &)> done, QObject *parent)
    : QObject(parent)
    , m_script(script)
    , m_done(std::move(done))
    , m_bundleLimit(limit)
{
    m_profile = new QWebEngineProfile(this); // no name: off the record, nothing on disk
    m_page = new QWebEnginePage(m_profile, this);
    // The blank page has a bound of its own; the bundle's loading gets the whole limit.
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this, limit] {
        if (!m_ran)
            finish(Outcome::Unavailable, QStringLiteral("a página em branco não carregou"));
        else
            finish(Outcome::Broke, WaJsCheck::hungReason(limit));
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this] { finish(Outcome::Broke, WaJsCheck::crashedReason()); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_ran)
            return;
        if (!ok) {
            finish(Outcome::Unavailable, QStringLiteral("a página em branco não carregou"));
            return;
        }
        m_ran = true;
        m_limit.start(m_bundleLimit);
        const QPointer<TWPPWebLibraryCheck> self(this);
        m_page->runJavaScript(m_script, [self](const QVariant &value) {
            if (self)
                self->finish(Outcome::Answered, value.toString());
        });
    });
    m_limit.start(WaJsCheck::blankPageLimit);
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

TWPPWebLibraryCheck::~TWPPWebLibraryCheck()
{
    m_done = {};
    // The page must be gone before its profile.
    delete m_page;
    delete m_profile;
}

void TWPPWebLibraryCheck::finish(Outcome outcome, const QString &text)
{
    if (!m_done)
        return;
    m_limit.stop();
    const auto done = std::move(m_done);
    m_done = {};
    done(WaJsCheck::PageResult { outcome, text });
}
