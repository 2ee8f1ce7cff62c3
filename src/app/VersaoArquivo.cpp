#include "app/VersaoArquivo.h"

#include <QDateTime>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QByteArray>
#include <QDir>
#include <windows.h>
#endif

namespace {

const QString VersaoPadrao = QStringLiteral("3.0.0.0");

#ifdef Q_OS_WIN
QString VersaoDoRecurso(const QString &arquivo)
{
    const std::wstring nome = QDir::toNativeSeparators(arquivo).toStdWString();
    DWORD ignorado = 0;
    const DWORD tamanho = GetFileVersionInfoSizeW(nome.c_str(), &ignorado);
    if (tamanho == 0)
        return {};
    QByteArray dados(qsizetype(tamanho), Qt::Uninitialized);
    if (!GetFileVersionInfoW(nome.c_str(), 0, tamanho, dados.data()))
        return {};
    VS_FIXEDFILEINFO *info = nullptr;
    UINT tamanhoInfo = 0;
    if (!VerQueryValueW(dados.data(), L"\\", reinterpret_cast<void **>(&info), &tamanhoInfo) || !info
        || tamanhoInfo < sizeof(VS_FIXEDFILEINFO))
        return {};
    return QString::asprintf("%d.%d.%d.%d", int(HIWORD(info->dwFileVersionMS)), int(LOWORD(info->dwFileVersionMS)),
        int(HIWORD(info->dwFileVersionLS)), int(LOWORD(info->dwFileVersionLS)));
}
#endif

} // namespace

QString ObterVersaoArquivo(const QString &arquivo)
{
#ifdef Q_OS_WIN
    const QString versao = VersaoDoRecurso(arquivo);
    return versao.isEmpty() ? VersaoPadrao : versao;
#else
    Q_UNUSED(arquivo);
#ifdef DRAVOLEN_VERSION
    const QString versao = QStringLiteral(DRAVOLEN_VERSION);
    if (!versao.isEmpty())
        return versao;
#endif
    return VersaoPadrao;
#endif
}

QString ObterDataCompilacao(const QString &arquivo)
{
    const QDateTime data = QFileInfo(arquivo).lastModified();
    if (arquivo.isEmpty() || !data.isValid())
        return QStringLiteral("15/05/2026");
    return data.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}
