#pragma once

#include "config/LogFunction.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class MessageBoxes;
class TFDConnection;

// The console's start-up check of the data source and its entry into the configuration dialog.
// The window supplies its log, its message boxes, a way to show the dialog modally (true when the
// user saved, i.e. the dialog closed with OK) and the application's terminate request.
class VerificacaoFonteDados
{
public:
    using ExecutarDialogoFn = std::function<bool()>;
    using TerminarFn = std::function<void()>;
    using ConfigurarConexaoFn = std::function<bool(TFDConnection *connection, QString &errorText)>;

    VerificacaoFonteDados(LogConsoleFn log, MessageBoxes &boxes, ExecutarDialogoFn executarDialogo, TerminarFn terminar,
        ConfigurarConexaoFn configurar = {});

    // Without anyone to answer the question (the service): each failure is a line, and the check tries
    // again after `intervalo` with the event loop running, until the data source answers or the
    // application is asked to quit meanwhile (a signal).
    void DefinirNovaTentativaAutomatica(std::chrono::milliseconds intervalo);

    // Tests the data source named in Config.ini until it works, offering the dialog after each
    // failure; a user who declines makes the application terminate.
    void TestarConexaoInicial();

    // Shows the dialog; after a save, logs the change and tests the data source again.
    void btnConfigBancoClick();

private:
    // False when the application was asked to quit during the wait.
    bool AguardarNovaTentativa(const QString &erro, QString &ultimoErro);

    LogConsoleFn m_log;
    MessageBoxes &m_boxes;
    ExecutarDialogoFn m_executarDialogo;
    TerminarFn m_terminar;
    ConfigurarConexaoFn m_configurar;
    std::optional<std::chrono::milliseconds> m_novaTentativa;
};
