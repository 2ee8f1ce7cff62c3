#include "app/InstalacaoWaJs.h"

#include "app/MotorNavegador.h"
#include "config/DataFolder.h"
#include "platform/DravolenError.h"
#include "platform/PermissoesDados.h"
#include "whatsapp/web/TWPPPageEngine.h"
#include "whatsapp/web/WaJsCheck.h"
#include "whatsapp/web/WaJsFolder.h"

#include <QDir>
#include <QEventLoop>
#include <QSaveFile>

#include <cstdio>

namespace {

int Responder(const QString &linha, int codigo)
{
    std::fprintf(stdout, "%s\n", linha.toUtf8().constData());
    std::fflush(stdout);
    return codigo;
}

// Written whole under its name, replacing an earlier copy, with the data folder's permissions.
bool Gravar(const QString &caminho, const QByteArray &conteudo, QString &erro)
{
    QSaveFile arquivo(caminho);
    const auto permissoes = platform::permissoesPastaDados(ObterPastaDados(), platform::EntradaPastaDados::Arquivo);
    if (!arquivo.open(QIODevice::WriteOnly) || (permissoes && !arquivo.setPermissions(*permissoes))
        || arquivo.write(conteudo) != conteudo.size() || !arquivo.commit()) {
        erro = arquivo.errorString();
        return false;
    }
    return true;
}

} // namespace

int InstalarWaJs(const QString &arquivo)
{
    const WaJsFolder::Candidate candidato = WaJsFolder::readFile(arquivo);
    if (!candidato.refusal.isEmpty())
        return Responder(QStringLiteral("wa-js %1 recusado: %2.").arg(candidato.label(), candidato.refusal), 1);
    // A tarball's version is known before any page: one that would never be used is not checked.
    if (!candidato.bundle.version.isEmpty()
        && WaJsBundle::compareVersions(candidato.bundle.version, WaJsBundle::embeddedVersion()) <= 0)
        return Responder(
            QStringLiteral("wa-js %1 recusado: %2.").arg(candidato.label(), WaJsCheck::notNewerReason()), 1);

    QString pasta;
    std::unique_ptr<TWPPEngine> motor;
    try {
        pasta = ObterSubpastaDados(QStringLiteral("wa-js"));
        motor = CriarMotorNavegadorConfigurado(); // its browser checks the bundle, as at the program's start
    } catch (const DravolenError &erro) {
        return Responder(QStringLiteral("wa-js %1 não instalado: %2.").arg(candidato.label(), erro.message()), 1);
    }

    QEventLoop laco;
    WaJsCheck::Verdict veredito;
    std::unique_ptr<QObject> verificacao = static_cast<TWPPPageEngine *>(motor.get())
                                               ->checkInBlankPage(WaJsCheck::pageScript(candidato.bundle.source),
                                                   [&](const WaJsCheck::PageResult &pagina) {
                                                       veredito = WaJsCheck::judge(candidato.bundle, pagina);
                                                       laco.quit();
                                                   });
    laco.exec();
    verificacao.reset();

    const QString versao = veredito.bundle.version.isEmpty() ? candidato.label() : veredito.bundle.version;
    switch (veredito.outcome) {
    case WaJsCheck::Verdict::Outcome::Refused:
        return Responder(QStringLiteral("wa-js %1 recusado: %2.").arg(versao, veredito.reason), 1);
    case WaJsCheck::Verdict::Outcome::Unchecked:
        return Responder(QStringLiteral("wa-js %1 não verificado: %2.").arg(versao, veredito.reason), 1);
    case WaJsCheck::Verdict::Outcome::Usable:
        break;
    }
    // The bytes that were checked, whatever the file holds by now.
    const QString destino = QDir(pasta).filePath(candidato.fileName);
    QString erro;
    if (!Gravar(destino, candidato.bytes, erro))
        return Responder(QStringLiteral("wa-js %1 não instalado: %2.").arg(versao, erro), 1);
    return Responder(QStringLiteral("wa-js %1 instalado em %2; será usado a partir do próximo início do programa.")
                         .arg(versao, QDir::toNativeSeparators(destino)),
        0);
}
