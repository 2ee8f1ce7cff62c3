#include "dispatch/InstanciaUnica.h"

#include "config/DataFolder.h"
#include "config/MessageBoxes.h"
#include "platform/DravolenError.h"
#include "platform/PermissoesDados.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>
#include <QTimer>
#include <QtMath>

using Bloqueio = platform::TravaArquivo::Bloqueio;

namespace {

QString NomeArquivoTrava()
{
    return QStringLiteral("Dravolen.lock");
}

} // namespace

DonoTrava AvaliarDonoTrava(Bloqueio bloqueio, const QByteArray &conteudo, const QString &maquinaLocal,
    qint64 pidProprio, const std::function<bool(qint64)> &processoVivo)
{
    if (bloqueio == Bloqueio::Ocupado)
        return DonoTrava::Vivo;
    const QList<QByteArray> linhas = conteudo.split('\n');
    bool numero = false;
    const qint64 pid = linhas.value(0).trimmed().toLongLong(&numero);
    if (!numero || pid <= 0)
        return DonoTrava::Ausente;
    const QString maquina = QString::fromUtf8(linhas.value(2).trimmed());
    if (!maquina.isEmpty() && maquina != maquinaLocal)
        return DonoTrava::Vivo;
    if (bloqueio == Bloqueio::Obtido || pid == pidProprio)
        return DonoTrava::Ausente;
    return processoVivo(pid) ? DonoTrava::Vivo : DonoTrava::Ausente;
}

TentativaTrava AdquirirInstanciaUnica(const QString &pastaDados)
{
    TentativaTrava tentativa;
    const QString caminho = QDir(pastaDados).filePath(NomeArquivoTrava());
    const QString pastaNativa = QDir::toNativeSeparators(pastaDados);
    QString motivo;
    std::unique_ptr<platform::TravaArquivo> trava = platform::TravaArquivo::abrir(caminho, pastaDados, motivo);
    if (!trava) {
        tentativa.motivo = QFileInfo::exists(caminho)
            ? QStringLiteral("Não foi possível abrir o arquivo de trava em %1: %2.").arg(pastaNativa, motivo)
            : QStringLiteral("Não foi possível criar o arquivo de trava em %1: %2.").arg(pastaNativa, motivo);
        return tentativa;
    }
    const QString maquina = QSysInfo::machineHostName();
    const qint64 pid = QCoreApplication::applicationPid();
    if (AvaliarDonoTrava(trava->bloqueio(), trava->conteudo(), maquina, pid, &platform::processoVivo)
        == DonoTrava::Vivo) {
        tentativa.resultado = TentativaTrava::Resultado::EmUso;
        return tentativa;
    }
    // Written as a lock file of Qt's writes it, which an earlier version of the program still reads.
    const QByteArray conteudo = QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
        + maquina.toUtf8() + '\n';
    // Held by the system lock, the file needs no content; without one, the content is the lock.
    if (!trava->gravar(conteudo) && trava->bloqueio() != Bloqueio::Obtido) {
        tentativa.motivo = QStringLiteral("Não foi possível gravar o arquivo de trava em %1.").arg(pastaNativa);
        return tentativa;
    }
    tentativa.resultado = TentativaTrava::Resultado::Adquirida;
    tentativa.trava = std::move(trava);
    return tentativa;
}

bool GarantirInstanciaUnica(MessageBoxes &caixas, std::unique_ptr<platform::TravaArquivo> &trava,
    const LogConsoleFn &log, std::chrono::milliseconds intervalo)
{
    const QString proxima = QStringLiteral(" Nova tentativa em %1 s.").arg(qCeil(double(intervalo.count()) / 1000.0));
    QString ultima;
    for (;;) {
        QString linha;
        try {
            const QString pasta = ObterPastaDados();
            TentativaTrava tentativa = AdquirirInstanciaUnica(pasta);
            switch (tentativa.resultado) {
            case TentativaTrava::Resultado::Adquirida:
                trava = std::move(tentativa.trava);
                // A folder an earlier version made readable by everyone becomes the user's (or its
                // group's) again; what it holds is then out of others' reach.
                platform::aplicarPermissoesPastaDados(pasta, pasta, platform::EntradaPastaDados::Pasta);
                return true;
            case TentativaTrava::Resultado::EmUso:
                log(QString::fromUtf8(TextoJaEmExecucao), false);
                caixas.information(QString::fromUtf8(TextoJaEmExecucao));
                return false;
            case TentativaTrava::Resultado::Falhou:
                linha = tentativa.motivo;
                break;
            }
        } catch (const DravolenError &erro) {
            linha = erro.message();
            if (!linha.endsWith(u'.'))
                linha += u'.';
        }
        linha += proxima;
        // Said again only when the reason changes: the line already says that the program keeps trying.
        if (linha != ultima)
            log(linha, true);
        ultima = linha;
        QEventLoop espera;
        QTimer::singleShot(intervalo, &espera, [&espera] { espera.exit(1); });
        // Anything else ending the wait is the application being asked to quit (a signal).
        if (espera.exec() != 1)
            return false;
    }
}
