#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/SinaisEncerramento.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <qt_windows.h>

namespace {

// Windows ends the process as soon as the handler of these events returns: it waits (within the
// few seconds the system allows) for the program's normal end, signalled by the destructor.
constexpr DWORD EsperaFimMs = 4500;

QMutex g_mutex;
QObject *g_contexto = nullptr; // lives on the thread that handles the requests
SinaisEncerramento::AoSolicitar *g_aoSolicitar = nullptr;
HANDLE g_fim = nullptr; // set once the program's end has run

void Encaminhar(const QString &nome)
{
    QMutexLocker trava(&g_mutex);
    if (!g_contexto)
        return;
    QMetaObject::invokeMethod(
        g_contexto, [nome] { (*g_aoSolicitar)(nome); }, Qt::QueuedConnection);
}

BOOL WINAPI AoEventoConsole(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT:
        Encaminhar(QStringLiteral("Ctrl+C"));
        return TRUE;
    case CTRL_BREAK_EVENT:
        Encaminhar(QStringLiteral("Ctrl+Break"));
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Encaminhar(evento == CTRL_CLOSE_EVENT ? QStringLiteral("console fechado")
                : evento == CTRL_LOGOFF_EVENT ? QStringLiteral("logoff")
                                              : QStringLiteral("desligamento"));
        WaitForSingleObject(g_fim, EsperaFimMs);
        return TRUE;
    default:
        return FALSE;
    }
}

// A program with windows learns of the session's end through WM_ENDSESSION, not the console.
class FiltroFimSessao : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &tipo, void *mensagem, qintptr *) override
    {
        if (tipo != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(mensagem);
        if (msg->message == WM_ENDSESSION && msg->wParam && !m_avisado) {
            m_avisado = true;
            (*g_aoSolicitar)(QStringLiteral("fim da sessão"));
        }
        return false;
    }

private:
    bool m_avisado = false;
};

} // namespace

struct SinaisEncerramento::Private
{
    AoSolicitar aoSolicitar;
    QObject contexto;
    FiltroFimSessao filtro;
};

SinaisEncerramento::SinaisEncerramento(AoSolicitar aoSolicitar)
    : d(std::make_unique<Private>())
{
    d->aoSolicitar = std::move(aoSolicitar);
    {
        QMutexLocker trava(&g_mutex);
        g_contexto = &d->contexto;
        g_aoSolicitar = &d->aoSolicitar;
        g_fim = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(AoEventoConsole, TRUE);
    QCoreApplication::instance()->installNativeEventFilter(&d->filtro);
}

SinaisEncerramento::~SinaisEncerramento()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&d->filtro);
    QMutexLocker trava(&g_mutex);
    g_contexto = nullptr;
    // The handler may still be waiting: it lets the process end now. The event is left to the system.
    SetEvent(g_fim);
}

void SinaisEncerramento::Reafirmar()
{
    // No library here replaces the console handler; the list of handlers keeps ours.
}

#endif
