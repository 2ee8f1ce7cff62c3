#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/ArquivoRegular.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>
#include <windows.h>

namespace platform {

// Windows folders hold no FIFOs or sockets (named pipes live apart, under \\.\pipe\), so the type
// checked before the open is the type that is read.
std::optional<ArquivoLido> lerArquivoRegular(const QString &caminho)
{
    QFileInfo antes(caminho);
    if (!antes.isFile())
        return std::nullopt;
    const qint64 tamanhoAntes = antes.size();
    const QDateTime modificadoAntes = antes.lastModified();

    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return std::nullopt;
    ArquivoLido lido;
    lido.conteudo = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        return std::nullopt;
    arquivo.close();

    QFileInfo depois(caminho);
    lido.tamanho = depois.size();
    lido.modificadoMs = depois.lastModified().toMSecsSinceEpoch();
    lido.alteradoDuranteLeitura = tamanhoAntes != lido.tamanho || modificadoAntes != depois.lastModified()
        || lido.conteudo.size() != lido.tamanho;
    return lido;
}

namespace {

qint64 msDesdeEpoca(const FILETIME &ft)
{
    const quint64 intervalos = (quint64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; // 100 ns since 1601
    return qint64((intervalos - 116444736000000000ULL) / 10000);
}

// The path a handle's file is at now, in the form QFileInfo gives ("C:/a/b", "//server/share/b").
QString caminhoFinal(HANDLE h)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n
        = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= buffer.size())
        return QString();
    QString caminho = QString::fromWCharArray(buffer.data(), qsizetype(n));
    if (caminho.startsWith(QLatin1StringView("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        caminho = QStringLiteral("\\\\") + caminho.mid(8);
    else if (caminho.startsWith(QLatin1StringView("\\\\?\\")))
        caminho = caminho.mid(4);
    return QDir::fromNativeSeparators(caminho);
}

// The drive or share a path is on, with its trailing "/" ("C:/", "//server/share/"); empty when none.
QString raiz(const QString &caminho)
{
    if (caminho.size() >= 3 && caminho.at(1) == u':' && caminho.at(2) == u'/')
        return caminho.left(3);
    if (!caminho.startsWith(QLatin1StringView("//")))
        return QString();
    const qsizetype servidor = caminho.indexOf(u'/', 2);
    const qsizetype compartilhamento = servidor < 0 ? -1 : caminho.indexOf(u'/', servidor + 1);
    return compartilhamento < 0 ? QString() : caminho.left(compartilhamento + 1);
}

// Where the handle of `caminho` says a path really is. QFileInfo keeps a mapped or substituted drive's
// letter ("Z:/a"), the handle names what the letter stands for ("//server/share/a"): the drive's root
// is translated the handle's way, the rest is the path as checked.
QString comoOHandleDiria(const QString &caminho)
{
    const QString r = raiz(caminho);
    if (r.isEmpty())
        return QString();
    const std::wstring nativo = QDir::toNativeSeparators(r).toStdWString();
    const HANDLE h
        = CreateFileW(nativo.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return QString();
    QString final = caminhoFinal(h);
    CloseHandle(h);
    if (final.isEmpty())
        return QString();
    if (!final.endsWith(u'/'))
        final += u'/';
    return final + caminho.mid(r.size());
}

} // namespace

std::optional<ArquivoLido> lerArquivoCanonico(const QString &caminhoCanonico)
{
    const std::wstring nativo = QDir::toNativeSeparators(caminhoCanonico).toStdWString();
    // The last component is opened as itself, never through a link or junction put in its place.
    const HANDLE h = CreateFileW(nativo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    struct Fechar
    {
        HANDLE h;
        ~Fechar() { CloseHandle(h); }
    } fechar { h };

    BY_HANDLE_FILE_INFORMATION antes;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &antes)
        || (antes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    // A link or junction put in place of one of its folders is followed by the open: the file opened
    // must still be the one at the path checked.
    const QString esperado = comoOHandleDiria(caminhoCanonico);
    if (esperado.isEmpty() || caminhoFinal(h).compare(esperado, Qt::CaseInsensitive) != 0)
        return std::nullopt;

    ArquivoLido lido;
    std::vector<char> bloco(65536);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, bloco.data(), DWORD(bloco.size()), &n, nullptr))
            return std::nullopt;
        if (n == 0)
            break;
        lido.conteudo.append(bloco.data(), qsizetype(n));
    }
    BY_HANDLE_FILE_INFORMATION depois;
    if (!GetFileInformationByHandle(h, &depois))
        return std::nullopt;
    lido.tamanho = qint64((quint64(depois.nFileSizeHigh) << 32) | depois.nFileSizeLow);
    lido.modificadoMs = msDesdeEpoca(depois.ftLastWriteTime);
    lido.alteradoDuranteLeitura = lido.modificadoMs != msDesdeEpoca(antes.ftLastWriteTime)
        || antes.nFileSizeHigh != depois.nFileSizeHigh || antes.nFileSizeLow != depois.nFileSizeLow
        || lido.conteudo.size() != lido.tamanho;
    return lido;
}

} // namespace platform

#endif
