#pragma once

#include "config/LogFunction.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <deque>
#include <memory>

// The event console's lines. LogConsole may be called from any thread: on the thread that owns the
// console (the main thread) the line is added before the call returns; elsewhere it is queued and
// added in call order, with the time read when it is added. Calls that arrive after the console is
// gone are dropped. Every line added is also written, unchanged, to an echo stream (standard error
// by default) so the program can be followed from a terminal or a service manager.
//
// Each text is one line, its control characters escaped: texts carry values from outside (file
// names, a row's columns, a server's or WhatsApp's error texts), and a line break in one would
// forge lines of the program's own, on screen and in the echo.
//
// The store keeps the first line and the newest ones up to Limite lines in all: a tray program runs
// for months, and 5000 lines (well under a megabyte of text) cover days of traffic on screen while
// keeping memory flat.
class ConsoleEventos : public QObject
{
    Q_OBJECT
public:
    static constexpr int LimitePadrao = 5000;

    explicit ConsoleEventos(const QString &primeiraLinha, QObject *parent = nullptr);
    ~ConsoleEventos() override;

    void LogConsole(const QString &Msg, bool IsError);

    // The console as the core takes it; safe to keep and call after this object is gone.
    LogConsoleFn funcao() const;

    // Lines held now, the first one included (owning thread only).
    QStringList linhas() const;
    int limite() const { return m_limite; }
    void setLimite(int limite); // at least 2: the first line and the newest one
    void setEco(FILE *eco); // nullptr: no echo

    // "[hh:nn:ss] [INFO] text" / "[hh:nn:ss] [ERRO] text", the text escaped (EscaparControles).
    static QString MontarLinha(const QString &hora, const QString &Msg, bool IsError);
    // The text with each control character (C0, DEL, C1) and line or paragraph separator written out:
    // "\n", "\r", "\t", "\xNN" below 0x80, "\u{NN}" above.
    static QString EscaparControles(const QString &texto);
    // The line as the console would echo it now, written to standard error alone: for what the program
    // reports while no console exists (before the window is created).
    static void EscreverSemConsole(const QString &Msg, bool IsError);

Q_SIGNALS:
    // `novas` were added at the end after `removidas` lines following the first one were dropped.
    void linhasAdicionadas(const QStringList &novas, int removidas);

private:
    struct Porta;
    static void Encaminhar(const std::shared_ptr<Porta> &porta, const QString &Msg, bool IsError);
    void Adicionar(const QString &Msg, bool IsError);
    static QString LinhaAgora(const QString &Msg, bool IsError);
    static void Ecoar(FILE *eco, const QString &linha);

    std::shared_ptr<Porta> m_porta;
    QString m_primeira;
    std::deque<QString> m_recentes;
    int m_limite = LimitePadrao;
    FILE *m_eco = stderr;
};
