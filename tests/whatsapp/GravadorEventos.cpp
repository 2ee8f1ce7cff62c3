/*
 * Listens to the signals of a TWPPConnect and keeps a text line for each, in order of arrival,
 * together with the thread it came on and a copy of the object it carried. Handlers run directly
 * on the emitting thread, while a test may read from another, so m_mutex guards every list and the
 * getters return copies. limpar empties the lists between the steps of a test.
 */
#include "whatsapp/GravadorEventos.h"

namespace {
// Indexed by the number of the enumerator, so the names must follow the order of TStatusType,
// starting at 0. A status added there needs its name at the same position here.
const char *const NomesStatus[] = {
    "Inject_Initialized",
    "Inject_Initializing",
    "Inject_Destroying",
    "Inject_Destroy",
    "Server_Disconnected",
    "Server_Disconnecting",
    "Server_Connected",
    "Server_ConnectedDown",
    "Server_Connecting",
    "Server_ConnectingNoPhone",
    "Server_ConnectingReaderCode",
    "Server_TimeOut",
    "Server_Rebooting",
    "Inject_IsReady",
    "Inject_IsWhatsAppWebReady",
};
} // namespace

QString nomeStatus(TStatusType status)
{
    return QString::fromLatin1(NomesStatus[int(status)]);
}

// wpp is the context object of the connections, so they end with it and not with the recorder,
// whose address the lambdas hold: the recorder must still exist whenever wpp emits.
GravadorEventos::GravadorEventos(TWPPConnect &wpp)
    : m_wpp(wpp)
{
    // A direct call runs before the emit returns, on the emitting thread. A queued one would read
    // a later status, note the wrong thread and use the signal's pointer after the emission.
    const auto direto = Qt::DirectConnection;
    QObject::connect(
        &wpp, &TWPPConnect::OnGetStatus, &wpp, [this] { registrar(QStringLiteral("OnGetStatus")); }, direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnConnected, &wpp, [this] { registrar(QStringLiteral("OnConnected")); }, direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnDisconnected, &wpp, [this] { registrar(QStringLiteral("OnDisconnected")); }, direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnDisconnectedBrute, &wpp, [this] { registrar(QStringLiteral("OnDisconnectedBrute")); },
        direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnGetMyNumber, &wpp,
        [this] { registrar(QStringLiteral("OnGetMyNumber|") + m_wpp.MyNumber()); }, direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnGetQrCode, &wpp,
        [this](const TResultQRCodeClass *r) {
            {
                // The inner block frees the mutex before registrar, which locks it again; a QMutex
                // held twice by one thread would deadlock. Storing the object first also means
                // that whoever sees the event line finds its object already in the list.
                QMutexLocker trava(&m_mutex);
                m_qrCodes.append(*r);
            }
            // The line tells only whether there was a code; the code itself is read through
            // qrCodes().
            registrar(
                r->AQrCode.isEmpty() ? QStringLiteral("OnGetQrCode|vazio") : QStringLiteral("OnGetQrCode|codigo"));
        },
        direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnErroAndWarning, &wpp,
        [this](const QString &erro, const QString &info) {
            {
                QMutexLocker trava(&m_mutex);
                m_avisos.append({ erro, info });
            }
            // A '|' inside either text would shift the fields of the line; avisos() keeps the two
            // apart.
            registrar(QStringLiteral("OnErroAndWarning|") + erro + u'|' + info);
        },
        direto);
    // Shared by the text and the file signals, whose results land in one list; only the name in
    // the event line tells them apart. Both lambdas hold their own copy, since this local ends
    // with the constructor.
    const auto resultado = [this](const QString &nome, const TResponsesendTextMessage *r) {
        {
            QMutexLocker trava(&m_mutex);
            m_resultados.append(*r);
        }
        registrar(nome + u'|' + r->SeuID);
    };
    QObject::connect(
        &wpp, &TWPPConnect::OnGet_sendTextMessageEx, &wpp,
        [resultado](const TResponsesendTextMessage *r) { resultado(QStringLiteral("OnGet_sendTextMessageEx"), r); },
        direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnGet_sendFileMessageEx, &wpp,
        [resultado](const TResponsesendTextMessage *r) { resultado(QStringLiteral("OnGet_sendFileMessageEx"), r); },
        direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnGet_ErrorResponse, &wpp,
        [this](const TErrorResponseClass *r) {
            {
                QMutexLocker trava(&m_mutex);
                m_erros.append(*r);
            }
            registrar(QStringLiteral("OnGet_ErrorResponse|") + r->Seuid);
        },
        direto);
    QObject::connect(
        &wpp, &TWPPConnect::OnGetPnLidEntry, &wpp,
        [this](const TPnLidEntryResponseClass *r) {
            {
                QMutexLocker trava(&m_mutex);
                m_entradas.append(*r);
            }
            registrar(QStringLiteral("OnGetPnLidEntry|") + r->phoneNumber.id);
        },
        direto);
}

// A bare name gets the status and the login state added: with Server_Connected and Auth(false)
// true, "OnConnected" becomes "OnConnected|Server_Connected|true". An event that already has a '|'
// carries its own data and stays as it is.
void GravadorEventos::registrar(const QString &evento)
{
    // State read inside the handler, as the console window's handlers read it.
    QString linha = evento;
    if (!evento.contains(u'|'))
        linha += u'|' + nomeStatus(m_wpp.Status()) + u'|' + (m_wpp.Auth(false) ? u"true" : u"false");
    // Locked only after Status() and Auth() have returned, so wpp is never called with the mutex
    // held. Both appends share the lock, so the same index in m_eventos and m_threads is the same
    // event.
    QMutexLocker trava(&m_mutex);
    m_eventos.append(linha);
    m_threads.append(QThread::currentThread());
}

QStringList GravadorEventos::eventos() const
{
    QMutexLocker trava(&m_mutex);
    return m_eventos;
}

QStringList GravadorEventos::eventosDe(const QString &nome) const
{
    QMutexLocker trava(&m_mutex);
    QStringList lista;
    for (const QString &e : m_eventos) {
        // The whole first field is compared, so asking for "OnDisconnected" does not bring in
        // "OnDisconnectedBrute".
        if (e.section(u'|', 0, 0) == nome)
            lista.append(e);
    }
    return lista;
}

QList<TResponsesendTextMessage> GravadorEventos::resultados() const
{
    QMutexLocker trava(&m_mutex);
    return m_resultados;
}

QList<TErrorResponseClass> GravadorEventos::erros() const
{
    QMutexLocker trava(&m_mutex);
    return m_erros;
}

QList<TPnLidEntryResponseClass> GravadorEventos::entradas() const
{
    QMutexLocker trava(&m_mutex);
    return m_entradas;
}

QList<QPair<QString, QString>> GravadorEventos::avisos() const
{
    QMutexLocker trava(&m_mutex);
    return m_avisos;
}

QList<TResultQRCodeClass> GravadorEventos::qrCodes() const
{
    QMutexLocker trava(&m_mutex);
    return m_qrCodes;
}

QList<QThread *> GravadorEventos::threads() const
{
    QMutexLocker trava(&m_mutex);
    return m_threads;
}

// One lock covers all the lists, so no getter sees them half emptied. The connections stay, and
// later signals are recorded from index 0 again.
void GravadorEventos::limpar()
{
    QMutexLocker trava(&m_mutex);
    m_eventos.clear();
    m_threads.clear();
    m_resultados.clear();
    m_erros.clear();
    m_entradas.clear();
    m_avisos.clear();
    m_qrCodes.clear();
}
