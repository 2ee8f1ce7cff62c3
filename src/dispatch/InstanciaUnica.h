#pragma once

#include "config/LogFunction.h"
#include "platform/TravaArquivo.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class MessageBoxes;

// One program per data folder: a second dispatcher on the same drop folder would send every file
// twice, and two on one WhatsApp profile would fight over the browser's lock.

inline constexpr const char *TextoJaEmExecucao = "O Dravolen já está em execução.";

// How long the start-up waits before trying again a lock it could not take for want of a file.
inline constexpr std::chrono::milliseconds IntervaloTentativaTrava { 30000 };

enum class DonoTrava { Vivo, Ausente };

// Whether the lock file of the data folder has a live owner, from its system lock (`bloqueio`) and its
// content as a lock writes it (process id, program, machine, one a line). A system lock held is a live
// owner; one taken means none is left on this machine. A lock written on another machine is taken as
// live: that machine's program is out of sight here. Without system locks, the process id decides on
// this machine. A content that names nobody has no owner.
DonoTrava AvaliarDonoTrava(platform::TravaArquivo::Bloqueio bloqueio, const QByteArray &conteudo,
    const QString &maquinaLocal, qint64 pidProprio, const std::function<bool(qint64)> &processoVivo);

struct TentativaTrava
{
    enum class Resultado { Adquirida, EmUso, Falhou };
    Resultado resultado = Resultado::Falhou;
    std::unique_ptr<platform::TravaArquivo> trava; // Adquirida: held until destroyed
    QString motivo; // Falhou: the line for the user, without what comes next
};

// One attempt at the lock file of the data folder.
TentativaTrava AdquirirInstanciaUnica(const QString &pastaDados);

// For main(): true once this is the only program on the data folder, with the lock kept in `trava`
// for the life of the process. When another running program holds it, tells the user so, in `log`
// first and then in a box, and gives false (the caller ends). When the lock cannot be taken for any
// other reason (the data folder or its lock file cannot be made: a full disk, a read-only folder), says
// why in `log`, without a box, and tries again after `intervalo`, with the event loop running; false
// when the application is asked to quit meanwhile.
bool GarantirInstanciaUnica(MessageBoxes &caixas, std::unique_ptr<platform::TravaArquivo> &trava,
    const LogConsoleFn &log, std::chrono::milliseconds intervalo = IntervaloTentativaTrava);
