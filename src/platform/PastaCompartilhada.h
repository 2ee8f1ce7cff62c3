#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

// The file a name led to when it was written or read. A file put under the name later is another
// one, also when it reuses the number of a deleted file: its modification time tells it apart.
struct IdentidadeArquivo
{
    quint64 dispositivo = 0; // device; the volume's serial number on Windows
    quint64 numero = 0; // inode; the file index on Windows
    qint64 modificado = 0; // modification time in the system's own unit
    bool operator==(const IdentidadeArquivo &) const = default;
};

// A folder that others may write (the attachment folder): every entry in it is hostile. Names are
// plain names inside the folder; no operation follows a link, neither at the name nor at the folder
// itself, which stays the folder opened here for the object's life. A file is only ever created new,
// and only the file a name was seen to be is deleted.
class PastaCompartilhada
{
public:
    // Opens the folder; aberta() false and erro() say why when it cannot be.
    explicit PastaCompartilhada(const QString &caminho);
    ~PastaCompartilhada();
    PastaCompartilhada(const PastaCompartilhada &) = delete;
    PastaCompartilhada &operator=(const PastaCompartilhada &) = delete;

    bool aberta() const;
    bool ausente() const { return m_ausente; } // the folder does not exist
    QString erro() const { return m_erro; }

    // Creates `nome` new (readable by this user only) and writes `conteudo`. Nothing when an entry of
    // that name exists, whatever it is (`ocupado` true), or when the file cannot be written (`erro`;
    // what was begun is removed).
    std::optional<IdentidadeArquivo> criar(
        const QString &nome, const QByteArray &conteudo, bool &ocupado, QString &erro);

    enum class Leitura {
        Lido,
        Ausente, // no entry of that name, or one that is not a regular file (a folder, a FIFO)
        Link, // a link, whatever it leads to: not followed
        Erro,
    };
    // Reads the regular file `nome` whole, without blocking on it.
    Leitura ler(const QString &nome, QByteArray &conteudo, IdentidadeArquivo &identidade, QString &erro);

    // Deletes `nome` when it is still the file `identidade`; false when it is not, or is gone.
    bool excluir(const QString &nome, const IdentidadeArquivo &identidade);

private:
    QString m_caminho;
    QString m_erro;
    bool m_ausente = false;
#ifdef Q_OS_WIN
    void *m_pasta = nullptr; // HANDLE
    QString m_caminhoFinal; // the folder's final path, as the system gives it
#else
    int m_pasta = -1;
#endif
};

} // namespace platform
