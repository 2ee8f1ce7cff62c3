#pragma once

#include "config/LogFunction.h"
#include "platform/PastaCompartilhada.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>

// An attachment file: its plain name in its folder, and the file the name led to when the pass wrote or
// read it. Only that file is ever deleted.
struct AnexoNaPasta
{
    QString pasta;
    QString nome;
    platform::IdentidadeArquivo identidade;

    QString caminho() const { return pasta + u'/' + nome; }
};

// Deletes attachment files once WhatsApp no longer needs them. A file the pass wrote from a row's BLOB
// goes some time after its hand-over (the component has its bytes by then, and the BLOB is still in
// the row for a new send). A file the business system placed in the folder and named in the row (no
// BLOB) is its only copy: it stays while a record handed over with it may be sent again, and goes once
// every such record is marked processed or deleted. That keep list lives in memory only: after a
// restart a file left behind is simply sent again with its row.
//
// The files the pass wrote are the program's own: recorded in table ANEXOS_GRAVADOS of
// DravolenCache.db until deleted, they all go when the program ends (ExcluirProprios), and those an
// interrupted run left go at the next start (ExcluirSobras). The business system's files are never
// touched by either.
//
// The waits are timers on this object's thread (it needs an event loop: the main thread in the
// program); only the deletion itself goes to the pool. The 10 s deletion reports nothing.
class ExclusaoAnexos : public QObject
{
    Q_OBJECT
public:
    static constexpr int EsperaPadraoMs = 10000;

    explicit ExclusaoAnexos(LogConsoleFn log = {}, QObject *parent = nullptr);
    ~ExclusaoAnexos() override;

    void setEspera(int ms);

    // A file the pass has just written from a BLOB: recorded as the program's own, then deleted after
    // the wait, unless a record still keeps it then. Any thread but the main one (the recording may
    // wait for the cache file's lock).
    void Agendar(const AnexoNaPasta &anexo);

    // A file found in the folder for the record: kept until the record is concluded. Any thread.
    void ManterAteConcluir(qint64 RegistroId, const AnexoNaPasta &anexo);
    // The record was marked processed or deleted: the files it kept go unless another record keeps
    // them. Any thread.
    void RegistroConcluido(qint64 RegistroId);

    // The program ends: its own files go now, also those whose wait has not run out.
    void ExcluirProprios();
    // At start-up, before any pass: the program's own files that an interrupted run left behind go,
    // with one line when there were any. Another file put under such a name is kept.
    void ExcluirSobras();

private:
    struct Registro;
    void excluir(const AnexoNaPasta &anexo);
    bool mantido(const QString &caminho) const;

    std::atomic<int> m_espera { EsperaPadraoMs };
    std::shared_ptr<Registro> m_registro; // shared with the deletions still running on the pool
    mutable QMutex m_mutex;
    // file -> records handed over with it, not yet concluded
    QHash<QString, QPair<AnexoNaPasta, QSet<qint64>>> m_mantidos;
};
