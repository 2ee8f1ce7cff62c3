#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/TravaArquivo.h"

#include <QDir>
#include <qt_windows.h>

namespace platform {

namespace {

constexpr DWORD MaxConteudo = 4096; // a lock holds a few short lines
// The byte locked lies past any content, so reading the content is never refused by the lock.
constexpr DWORD PosicaoBloqueio = 0x40000000;

QString motivoErro(DWORD erro)
{
    switch (erro) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("disco cheio");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("permissão negada");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("sistema de arquivos somente leitura");
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("pasta inexistente");
    default:
        return qt_error_string(int(erro));
    }
}

} // namespace

struct TravaArquivo::Nativo
{
    HANDLE handle = INVALID_HANDLE_VALUE;
};

std::unique_ptr<TravaArquivo> TravaArquivo::abrir(const QString &caminho, const QString &, QString &motivo)
{
    const std::wstring nativo = QDir::toNativeSeparators(caminho).toStdWString();
    HANDLE h = CreateFileW(nativo.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileW(nativo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        motivo = motivoErro(GetLastError());
        return nullptr;
    }
    std::unique_ptr<TravaArquivo> trava(new TravaArquivo);
    trava->m_nativo = std::make_unique<Nativo>();
    trava->m_nativo->handle = h;
    OVERLAPPED posicao = {};
    posicao.Offset = PosicaoBloqueio;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &posicao))
        trava->m_bloqueio = Bloqueio::Obtido;
    else
        trava->m_bloqueio = GetLastError() == ERROR_LOCK_VIOLATION ? Bloqueio::Ocupado : Bloqueio::Indisponivel;

    QByteArray conteudo(qsizetype(MaxConteudo), '\0');
    OVERLAPPED inicio = {};
    DWORD lidos = 0;
    if (!ReadFile(h, conteudo.data(), MaxConteudo, &lidos, &inicio))
        lidos = 0;
    conteudo.truncate(qsizetype(lidos));
    trava->m_conteudo = conteudo;
    return trava;
}

TravaArquivo::~TravaArquivo()
{
    if (m_nativo && m_nativo->handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_nativo->handle);
}

bool TravaArquivo::gravar(const QByteArray &conteudo)
{
    const HANDLE h = m_nativo->handle;
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
        return false;
    DWORD escritos = 0;
    return WriteFile(h, conteudo.constData(), DWORD(conteudo.size()), &escritos, nullptr)
        && escritos == DWORD(conteudo.size());
}

bool processoVivo(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE processo = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!processo)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD codigo = 0;
    const bool vivo = GetExitCodeProcess(processo, &codigo) && codigo == STILL_ACTIVE;
    CloseHandle(processo);
    return vivo;
}

} // namespace platform

#endif // Q_OS_WIN
