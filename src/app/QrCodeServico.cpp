#include "app/QrCodeServico.h"

#include "config/DataFolder.h"
#include "platform/DravolenError.h"
#include "platform/PermissoesDados.h"
#include "whatsapp/WPPQrCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QrCodeServico::QrCodeServico(LogConsoleFn log, FILE *saida)
    : m_log(std::move(log))
    , m_saida(saida)
{ }

void QrCodeServico::Mostrar(const QString &texto, const QImage &imagem)
{
    if (texto.isEmpty() || texto == m_ultimo)
        return;
    m_ultimo = texto;

    QString erro;
    QString caminho;
    try {
        const QString pasta = ObterPastaDados();
        caminho = QDir(pasta).filePath(NomeArquivo());
        Gravar(caminho, imagem, erro);
    } catch (const DravolenError &e) {
        erro = e.message();
    }
    if (erro.isEmpty())
        m_log(QStringLiteral("Escaneie o QRCode: ") + QDir::toNativeSeparators(caminho), false);
    else
        m_log(QStringLiteral("Não foi possível gravar o QRCode em %1: %2").arg(NomeArquivo(), erro), true);

    // One write, so that no line of another thread's falls inside the code.
    const QByteArray desenho = DesenharQrCodeTexto(CodificarQrCode(texto)).join(u'\n').toUtf8() + '\n';
    std::fwrite(desenho.constData(), 1, size_t(desenho.size()), m_saida);
    std::fflush(m_saida);
}

void QrCodeServico::Gravar(const QString &caminho, const QImage &imagem, QString &erro)
{
    // Whole or not at all: a phone pointed at a half-written picture reads nothing.
    QSaveFile arquivo(caminho);
    const auto permissoes
        = platform::permissoesPastaDados(QFileInfo(caminho).absolutePath(), platform::EntradaPastaDados::Arquivo);
    if (!arquivo.open(QIODevice::WriteOnly) || (permissoes && !arquivo.setPermissions(*permissoes))
        || !imagem.save(&arquivo, "PNG") || !arquivo.commit()) {
        erro = arquivo.errorString();
        if (erro.isEmpty())
            erro = QStringLiteral("falha na gravação");
    }
}

void QrCodeServico::Remover()
{
    m_ultimo.clear();
    // Also one an earlier run left behind when it was killed: a dead code would only mislead.
    try {
        QFile::remove(QDir(ObterPastaDados()).filePath(NomeArquivo()));
    } catch (const DravolenError &) {
        // No data folder: nothing was written there.
    }
}
