#pragma once

#include "config/LogFunction.h"
#include "dispatch/Relogio.h"
#include "whatsapp/AlcanceErro.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// The pause after the account fails: PausaAposFalhas consecutive failures that point at the account or
// its connection (a time-out of a send the component took, "not authenticated", an account-level code)
// stop the passes from claiming for PausaMinutos; a rate or restriction code from WhatsApp stops them
// at once. A destination's failure counts for nothing and a confirmed send starts the count again.
// Rows whose message the component's engine took keep their course; those still in its queue are
// taken out and returned (ConfirmacaoEnvio::RetirarDaFila). One line when a pause begins (with when it ends), one
// when it ends, and PausaAlterada for the status label. Either setting at 0 switches it off.
//
// Create it on a thread with an event loop (the main thread): its timer ends a pause on time even
// when no pass runs. Every other method may be called from any thread.
class Disjuntor : public QObject
{
    Q_OBJECT
public:
    struct Regras
    {
        int PausaAposFalhas = 5;
        int PausaMinutos = 15;
        bool ligado() const { return PausaAposFalhas > 0 && PausaMinutos > 0; }
    };

    explicit Disjuntor(LogConsoleFn log, QObject *parent = nullptr);

    void setRelogio(const Relogio &relogio);
    // Where the settings come from, read at every failure; default: Config.ini as it stands.
    void setLerRegras(std::function<Regras()> ler);

    void RegistrarFalha(AlcanceErro alcance, const QString &motivo);
    void RegistrarSucesso();

    // Whether a pass may claim now. A pause whose time is over ends here too, if its timer has not
    // ended it yet.
    bool EnvioPermitido();

    std::optional<QDateTime> pausadoAte() const; // when sending resumes, while paused

    // The lines, as the console shows them.
    static QString LinhaPausaFalhas(
        int falhas, const QString &motivo, int minutos, const QDateTime &retomada, const QDateTime &agora);
    static QString LinhaPausaRestricao(
        const QString &motivo, int minutos, const QDateTime &retomada, const QDateTime &agora);
    static QString LinhaRetomada();

Q_SIGNALS:
    // A pause began (`retomada`: when it ends) or ended; on the thread that caused it.
    void PausaAlterada(bool pausado, const QDateTime &retomada);

private:
    struct Pausa
    {
        qint64 fimMonotonico = 0;
        QDateTime retomada;
    };
    void encerrarSeVencida();
    void armarTimer(qint64 ms);
    void log(const QString &linha, bool erro) const;

    LogConsoleFn m_log;
    std::function<Regras()> m_lerRegras;
    QTimer m_timer;
    mutable QMutex m_mutex;
    Relogio m_relogio;
    int m_falhas = 0;
    std::optional<Pausa> m_pausa;
};
