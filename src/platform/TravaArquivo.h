#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace platform {

// A lock file held open by this process, with the system's own lock on it (flock on Unix, LockFileEx
// on Windows), which the system drops when the process ends however it ends: a file whose lock can
// be taken has no live owner, and nothing but that file is needed to tell, also on a full disk.
class TravaArquivo
{
public:
    enum class Bloqueio {
        Obtido, // held by this object until it is destroyed
        Ocupado, // another open of the file holds it: a live process
        Indisponivel, // the file system keeps no such locks: only the content can tell
    };

    // Opens `caminho`, creating it with the data folder's permissions (`pastaDados`) when missing, and
    // tries its lock without waiting. Null with the reason, in words for the user, in `motivo` when the
    // file can be neither opened nor created.
    static std::unique_ptr<TravaArquivo> abrir(const QString &caminho, const QString &pastaDados, QString &motivo);
    ~TravaArquivo();
    TravaArquivo(const TravaArquivo &) = delete;
    TravaArquivo &operator=(const TravaArquivo &) = delete;

    Bloqueio bloqueio() const { return m_bloqueio; }
    // What the file held when it was opened (empty when it could not be read).
    QByteArray conteudo() const { return m_conteudo; }
    // Replaces the content; false when it could not be written (a full disk, a read-only file).
    bool gravar(const QByteArray &conteudo);

private:
    TravaArquivo() = default;
    struct Nativo;
    std::unique_ptr<Nativo> m_nativo;
    Bloqueio m_bloqueio = Bloqueio::Indisponivel;
    QByteArray m_conteudo;
};

// Whether a process with this identifier runs on this machine (one that exists but belongs to another
// user counts).
bool processoVivo(qint64 pid);

} // namespace platform
