// The wa-js bundle an engine puts into WhatsApp Web: chosen at the start, put aside when the page
// never gets ready with it, and what the bridge finds missing in it.
#include "whatsapp/web/TWPPPageEngine.h"

#include "whatsapp/web/WaJsChoice.h"
#include "whatsapp/web/WaJsFolder.h"

#include <QJsonArray>

namespace {

constexpr int kNotReadyLimit = 2; // pages in a row that did not get ready with a bundle of the folder
const QString kNotPutAside = QStringLiteral("Não foi possível pôr de lado o wa-js recusado");

} // namespace

void TWPPPageEngine::chooseLibrary()
{
    if (!m_options.injectLibrary || m_options.libraryFolder.isEmpty()) {
        openBrowser();
        return;
    }
    m_choice = std::make_unique<WaJsChoice>(
        m_options.libraryFolder,
        [this](const QString &script, std::function<void(const WaJsCheck::PageResult &)> done) {
            return checkInBlankPage(script, std::move(done));
        },
        [this](const WaJsChoice::Result &result) {
            // Once the choice has returned: it is deleted here.
            QMetaObject::invokeMethod(
                this,
                [this, result] {
                    if (!live())
                        return;
                    m_choice.reset();
                    m_library = result.bundle;
                    for (const QString &line : result.lines) {
                        Q_EMIT notice(line);
                        if (stopped())
                            return;
                    }
                    for (const QString &failure : result.failures) {
                        Q_EMIT warning(kNotPutAside, failure);
                        if (stopped())
                            return;
                    }
                    openBrowser();
                },
                Qt::QueuedConnection);
        });
    m_choice->start();
}

bool TWPPPageEngine::rejectLibraryNotReady()
{
    if (m_library.builtIn() || m_notReadyReloads < kNotReadyLimit)
        return false;
    const WaJsBundle rejected = m_library;
    m_library = WaJsBundle::embedded();
    m_notReadyReloads = 0;
    QString error;
    const bool putAside = WaJsFolder::putAside(m_options.libraryFolder, rejected.fileName, &error);
    Q_EMIT notice(WaJsCheck::refusedLine(
        rejected.version, QStringLiteral("a página não ficou pronta em %1 tentativas").arg(kNotReadyLimit)));
    if (stopped())
        return true;
    if (!putAside) {
        Q_EMIT warning(kNotPutAside, rejected.fileName + QStringLiteral(": ") + error);
        if (stopped())
            return true;
    }
    reinstallScripts();
    return true;
}

void TWPPPageEngine::onLibraryMissing(const QJsonValue &names)
{
    QStringList missing;
    for (const QJsonValue &name : names.toArray())
        missing << QStringLiteral("WPP.") + name.toString();
    const QString text = missing.join(QStringLiteral(", "));
    // Every page of the same bundle finds the same: said once.
    if (text.isEmpty() || text == m_reportedMissing)
        return;
    m_reportedMissing = text;
    Q_EMIT warning(QStringLiteral("O wa-js carregado não tem funções que o programa usa"), text);
}
