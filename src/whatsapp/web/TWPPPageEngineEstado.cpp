// The page's course and the account's session: their allowed changes, and what each change reports.
#include "whatsapp/web/TWPPPageEngine.h"

#include "whatsapp/web/WebLog.h"
#include "whatsapp/web/WebReasons.h"

bool TWPPPageEngine::mudarEstado(Estado novo)
{
    if (novo == m_estado)
        return false; // a second "ready", the loss of a page that was not ready yet
    bool permitida = false;
    switch (m_estado) {
    case Estado::Novo:
        permitida = novo == Estado::Carregando || novo == Estado::Parado;
        break;
    case Estado::Carregando:
        permitida = novo == Estado::Pronta || novo == Estado::Parado;
        break;
    case Estado::Pronta:
        permitida = novo == Estado::Carregando || novo == Estado::Parado;
        break;
    case Estado::Parado:
        break; // for good
    }
    if (!permitida) {
        static const char *const nomes[] = { "Novo", "Carregando", "Pronta", "Parado" };
        qCWarning(lcWhatsAppWeb) << "page state change refused:" << nomes[int(m_estado)] << "->" << nomes[int(novo)];
        return false;
    }
    m_estado = novo;
    return true;
}

bool TWPPPageEngine::mudarSessao(Sessao nova)
{
    if (nova == m_sessao)
        return false;
    bool permitida = false;
    switch (nova) {
    case Sessao::Nenhuma:
    case Sessao::EncerradaPorNos:
        permitida = logado(); // a logout; a second one changes nothing
        break;
    case Sessao::Autenticada:
        permitida = true; // a login, or a session whose page was lost
        break;
    case Sessao::Sincronizada:
        permitida = logado(); // the main screen up, or back offline
        break;
    case Sessao::Conectada:
        permitida = m_sessao == Sessao::Sincronizada;
        break;
    }
    if (!permitida) {
        static const char *const nomes[] = { "Nenhuma", "EncerradaPorNos", "Autenticada", "Sincronizada", "Conectada" };
        qCWarning(lcWhatsAppWeb) << "session change refused:" << nomes[int(m_sessao)] << "->" << nomes[int(nova)];
        return false;
    }
    m_sessao = nova;
    return true;
}

void TWPPPageEngine::markLoggedIn()
{
    if (logado() || !mudarSessao(Sessao::Autenticada))
        return;
    m_qrRenewed = 0;
    m_qrGaveUp = false;
    m_reportedLogoutReason.clear();
    Q_EMIT loggedIn();
}

void TWPPPageEngine::markMainReady()
{
    markLoggedIn();
    if (stopped())
        return;
    if (m_sessao == Sessao::Autenticada)
        mudarSessao(Sessao::Sincronizada);
    markConnected();
}

void TWPPPageEngine::markConnected()
{
    if (m_sessao != Sessao::Sincronizada || !mudarSessao(Sessao::Conectada))
        return;
    Q_EMIT connected();
    if (!stopped())
        getMe(); // the number is learned on every connect
}

void TWPPPageEngine::markDisconnected(Sessao nova)
{
    if (m_sessao < Sessao::Sincronizada)
        return;
    const bool wasConnected = m_sessao == Sessao::Conectada;
    mudarSessao(nova);
    if (wasConnected)
        Q_EMIT disconnected();
}

void TWPPPageEngine::onLogout()
{
    const bool requested = m_logoutRequested;
    m_logoutRequested = false;
    if (!logado())
        return; // the same logout seen a second time
    mudarSessao(requested ? Sessao::EncerradaPorNos : Sessao::Nenhuma);
    if (requested) {
        Q_EMIT disconnected();
        return;
    }
    // The component reports the disconnection that goes with it, after the forced one.
    Q_EMIT loggedOutByPhone();
}

void TWPPPageEngine::onLogoutReason(const QString &reason)
{
    // Our own logout needs no explanation, whichever of its reason and its end comes first.
    if ((m_logoutRequested || m_sessao == Sessao::EncerradaPorNos) && reason == QLatin1String("user_initiated"))
        return;
    // WhatsApp Web may work the reason out more than once for the same end.
    if (reason == m_reportedLogoutReason)
        return;
    m_reportedLogoutReason = reason;
    Q_EMIT warning(WPPWebReasons::sessionEnded(reason), reason);
}
