/*
 * Holds one folder open by handle and creates, reads and deletes plain files in it through Win32
 * handles. The constructor keeps both the folder's handle and its final path. The three operations
 * open the folder's path plus a name without following a reparse point, then compare where the
 * handle ended up with that final path before they use the file. From there on they work on the
 * handle and not on the name, so what is checked, read, written or deleted is one and the same
 * file.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/PastaCompartilhada.h"

#include <QDir>

#include <string>
#include <windows.h>

namespace platform {

namespace {

// Call it before any other system call on the failure path: deleting or closing a handle can
// replace the thread's last error, which is why criar takes the text first and removes the file
// afterwards.
QString erroSistema()
{
    return qt_error_string(int(GetLastError()));
}

// The return value has two meanings: the length without the terminator when the buffer was big
// enough, the size needed with the terminator when it was not. With MAX_PATH at 260, a path of 260
// characters fits and returns 260, while one of 261 returns 262 and takes the second call. Empty
// on failure, which dentroDaPasta treats as outside the folder.
QString caminhoFinal(HANDLE h)
{
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, MAX_PATH + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0)
        return {};
    if (n <= MAX_PATH)
        return QString::fromWCharArray(buffer, int(n));
    std::wstring longo(n, L'\0');
    n = GetFinalPathNameByHandleW(h, longo.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n == 0 ? QString() : QString::fromWCharArray(longo.data(), int(n));
}

bool informacao(HANDLE h, BY_HANDLE_FILE_INFORMATION &info)
{
    return GetFileInformationByHandle(h, &info) != 0;
}

// The high halves are widened to 64 bits before the shift, which would otherwise lose them: high 1
// and low 5 give 4294967301. The time stays in FILETIME units of 100 ns, so it compares only with
// identities made here.
IdentidadeArquivo identidade(const BY_HANDLE_FILE_INFORMATION &info)
{
    return { quint64(info.dwVolumeSerialNumber), (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) };
}

// Needs a handle opened with DELETE access, which criar and excluir both ask for. It only marks
// the file: the file goes once its handles are closed, here when the caller's Handle leaves scope.
bool excluirPeloHandle(HANDLE h)
{
    FILE_DISPOSITION_INFO disposicao {};
    disposicao.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposicao, sizeof disposicao) != 0;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that is the value tested here;
// m_pasta uses null for a folder that is not open.
struct Handle
{
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

} // namespace

PastaCompartilhada::PastaCompartilhada(const QString &caminho)
    : m_caminho(QDir::toNativeSeparators(QDir::cleanPath(caminho)))
{
    // Without FILE_SHARE_DELETE the folder can be neither renamed nor replaced while it is held.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(m_caminho.utf16()), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The code is saved at once because both the absent flag and the message come from it. A
    // missing parent folder counts as absent too.
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD codigo = GetLastError();
        m_ausente = codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND;
        m_erro = qt_error_string(int(codigo));
        return;
    }
    // The reparse point was opened as itself, so its own attribute shows here. A junction carries
    // the directory attribute as well, hence the separate test.
    BY_HANDLE_FILE_INFORMATION info;
    if (!informacao(h, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        m_erro = QStringLiteral("a pasta é um link");
        CloseHandle(h);
        return;
    }
    // Taken from the held handle, so it is in the same form as the paths dentroDaPasta gets for
    // files. If it comes back empty, that check refuses whatever is opened later.
    m_caminhoFinal = caminhoFinal(h);
    m_pasta = h;
}

PastaCompartilhada::~PastaCompartilhada()
{
    if (m_pasta)
        CloseHandle(static_cast<HANDLE>(m_pasta));
}

bool PastaCompartilhada::aberta() const
{
    return m_pasta != nullptr;
}

namespace {

// The entry opened is a plain name of the held folder, not something a junction above it led to.
bool dentroDaPasta(HANDLE h, const QString &pastaFinal)
{
    // Cuts the file's final path at its last backslash: \\?\C:\dados\a.txt leaves \\?\C:\dados,
    // which must equal the folder's path apart from case. A name such as sub\a.txt leaves
    // \\?\C:\dados\sub and is refused.
    const QString arquivo = caminhoFinal(h);
    const qsizetype barra = arquivo.lastIndexOf(u'\\');
    return barra > 0 && !pastaFinal.isEmpty() && arquivo.left(barra).compare(pastaFinal, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<IdentidadeArquivo> PastaCompartilhada::criar(
    const QString &nome, const QByteArray &conteudo, bool &ocupado, QString &erro)
{
    // The file is opened with no sharing, so no one else can open it until this function returns.
    // DELETE access is requested up front so that a failed creation can be undone through the same
    // handle.
    ocupado = false;
    const QString caminho = m_caminho + u'\\' + nome;
    // CREATE_NEW fails on any entry of the name; with FILE_FLAG_OPEN_REPARSE_POINT a link is such an entry.
    Handle arquivo { CreateFileW(reinterpret_cast<const wchar_t *>(caminho.utf16()),
        GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
    if (arquivo.h == INVALID_HANDLE_VALUE) {
        const DWORD codigo = GetLastError();
        ocupado = codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS;
        erro = qt_error_string(int(codigo));
        return std::nullopt;
    }
    // By now the file exists, possibly in another folder, so it is removed through its handle
    // wherever it was created.
    if (!dentroDaPasta(arquivo.h, m_caminhoFinal)) {
        excluirPeloHandle(arquivo.h);
        erro = QStringLiteral("o arquivo não ficou dentro da pasta");
        return std::nullopt;
    }
    for (qsizetype escrito = 0; escrito < conteudo.size();) {
        // WriteFile takes a 32-bit count, so the content goes in pieces of at most 1 MiB: 2.5 MiB
        // is written as 1, 1 and 0.5. Empty content skips the loop and leaves an empty file.
        const DWORD pedido = DWORD(qMin<qsizetype>(conteudo.size() - escrito, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(arquivo.h, conteudo.constData() + escrito, pedido, &n, nullptr) || n == 0) {
            erro = erroSistema();
            excluirPeloHandle(arquivo.h);
            return std::nullopt;
        }
        escrito += n;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // Flushed before the information is read, because the write time is part of the identity: a
    // time that changed afterwards would make excluir refuse the file.
    if (!FlushFileBuffers(arquivo.h) || !informacao(arquivo.h, info)) {
        erro = erroSistema();
        excluirPeloHandle(arquivo.h);
        return std::nullopt;
    }
    return identidade(info);
}

PastaCompartilhada::Leitura PastaCompartilhada::ler(
    const QString &nome, QByteArray &conteudo, IdentidadeArquivo &id, QString &erro)
{
    // Sharing everything lets the file be read while others have it open for writing or deletion.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder of that name open as well, so it is reported as
    // Ausente below instead of as an open error.
    const QString caminho = m_caminho + u'\\' + nome;
    Handle arquivo { CreateFileW(reinterpret_cast<const wchar_t *>(caminho.utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
    if (arquivo.h == INVALID_HANDLE_VALUE) {
        const DWORD codigo = GetLastError();
        if (codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND)
            return Leitura::Ausente;
        erro = qt_error_string(int(codigo));
        return Leitura::Erro;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!informacao(arquivo.h, info)) {
        erro = erroSistema();
        return Leitura::Erro;
    }
    // Tested before the directory attribute: a junction has both and must come out as Link, not
    // Ausente.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Leitura::Link;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(arquivo.h) != FILE_TYPE_DISK)
        return Leitura::Ausente;
    if (!dentroDaPasta(arquivo.h, m_caminhoFinal))
        return Leitura::Link;
    // Cleared only once the entry is accepted, so the earlier returns leave the caller's bytes
    // alone. A read error further on leaves a partial content, to be used only with Lido.
    conteudo.clear();
    char bloco[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(arquivo.h, bloco, sizeof bloco, &n, nullptr)) {
            erro = erroSistema();
            return Leitura::Erro;
        }
        if (n == 0)
            break;
        conteudo.append(bloco, qsizetype(n));
    }
    // Queried again so that the identity carries the write time as it stands after the last read,
    // not the one from before it.
    if (!informacao(arquivo.h, info)) {
        erro = erroSistema();
        return Leitura::Erro;
    }
    id = identidade(info);
    return Leitura::Lido;
}

bool PastaCompartilhada::excluir(const QString &nome, const IdentidadeArquivo &id)
{
    const QString caminho = m_caminho + u'\\' + nome;
    // Checked and deleted through one handle: what is deleted is what was checked.
    Handle arquivo { CreateFileW(reinterpret_cast<const wchar_t *>(caminho.utf16()), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
    // The order matters: info is filled by informacao, and the tests after it run only if that
    // succeeded. Any mismatch, a changed write time included, leaves the file in place.
    BY_HANDLE_FILE_INFORMATION info;
    if (arquivo.h == INVALID_HANDLE_VALUE || !informacao(arquivo.h, info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || identidade(info) != id
        || !dentroDaPasta(arquivo.h, m_caminhoFinal))
        return false;
    return excluirPeloHandle(arquivo.h);
}

} // namespace platform

#endif
