#include "dispatch/ExclusaoAnexos.h"

#include "config/DataFolder.h"
#include "database/OperacaoBanco.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/FalhaCacheRelatada.h"
#include "platform/DravolenError.h"

#include <QList>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace {

const QString kCriarTabela
    = QStringLiteral("CREATE TABLE IF NOT EXISTS ANEXOS_GRAVADOS (PASTA VARCHAR(1000) NOT NULL, NOME VARCHAR(300) "
                     "NOT NULL, DISPOSITIVO INTEGER NOT NULL, NUMERO INTEGER NOT NULL, MODIFICADO INTEGER NOT NULL, "
                     "PRIMARY KEY (PASTA, NOME, DISPOSITIVO, NUMERO))");

const QString kApagar
    = QStringLiteral("DELETE FROM ANEXOS_GRAVADOS WHERE PASTA = ? AND NOME = ? AND DISPOSITIVO = ? AND NUMERO = ?");

QVariantList chave(const AnexoNaPasta &a)
{
    // SQLite's integers are signed: the numbers are kept bit for bit.
    return { a.pasta, a.nome, qint64(a.identidade.dispositivo), qint64(a.identidade.numero) };
}

} // namespace

// The program's own files not yet deleted, in memory and in the cache file. Shared with the deletions
// still running on the pool, which may outlive the object.
struct ExclusaoAnexos::Registro
{
    LogConsoleFn log;
    QString caminhoCache; // the data folder's DravolenCache.db, found at the first use
    QMutex mutex;
    QList<AnexoNaPasta> proprios;
    FalhaCacheRelatada falha { QStringLiteral("os anexos gravados na pasta Anexos no cache local"),
        QStringLiteral(
            "Se o programa for interrompido, esses arquivos não serão excluídos na próxima inicialização.") };

    // With the mutex held. False with the reason when the file or its table cannot be used.
    bool comCache(const std::function<bool(ConexaoCacheIDs &, QString &)> &operacao, QString &erro)
    {
        if (caminhoCache.isEmpty()) {
            try {
                caminhoCache = ObterCaminhoCache();
            } catch (const DravolenError &e) {
                erro = e.message();
                return false;
            }
        }
        ConexaoCacheIDs cache(caminhoCache, ConexaoCacheIDs::Modo::Criar);
        if (!cache.aberta()) {
            erro = cache.erro();
            return false;
        }
        return ConexaoCacheIDs::Executar(cache.db(), kCriarTabela, {}, erro) && operacao(cache, erro);
    }

    void gravar(const AnexoNaPasta &a)
    {
        QMutexLocker lock(&mutex);
        proprios.append(a);
        QString erro;
        const bool ok = comCache(
            [&](ConexaoCacheIDs &cache, QString &e) {
                return ConexaoCacheIDs::Executar(cache.db(),
                    QStringLiteral("INSERT OR REPLACE INTO ANEXOS_GRAVADOS (PASTA, NOME, DISPOSITIVO, NUMERO, "
                                   "MODIFICADO) VALUES (?, ?, ?, ?, ?)"),
                    chave(a) << a.identidade.modificado, e);
            },
            erro);
        falha.relatar(ok, erro, log);
    }

    // The files are deleted (or no longer there to delete): their records go. Files not among the
    // program's own are left out.
    void esquecer(const QList<AnexoNaPasta> &anexos)
    {
        QMutexLocker lock(&mutex);
        QList<QVariantList> chaves;
        for (const AnexoNaPasta &a : anexos) {
            for (qsizetype i = 0; i < proprios.size(); ++i) {
                if (proprios[i].caminho() == a.caminho() && proprios[i].identidade == a.identidade) {
                    proprios.removeAt(i);
                    chaves.append(chave(a));
                    break;
                }
            }
        }
        if (chaves.isEmpty())
            return;
        QString erro;
        // A record left behind costs nothing: the next start finds its file gone.
        comCache([&](ConexaoCacheIDs &cache,
                     QString &e) { return ConexaoCacheIDs::ExecutarCada(cache.db(), kApagar, chaves, e); },
            erro);
    }
};

namespace {

// Deletes the file when it is still the one recorded; whether the record can go (the file is gone, or
// is another one now). False only when the folder could not be looked at.
bool excluirSeForOMesmo(const AnexoNaPasta &a, bool &excluido)
{
    platform::PastaCompartilhada pasta(a.pasta);
    excluido = pasta.aberta() && pasta.excluir(a.nome, a.identidade);
    return pasta.aberta() || pasta.ausente();
}

} // namespace

ExclusaoAnexos::ExclusaoAnexos(LogConsoleFn log, QObject *parent)
    : QObject(parent)
    , m_registro(std::make_shared<Registro>())
{
    m_registro->log = std::move(log);
}

ExclusaoAnexos::~ExclusaoAnexos() = default;

void ExclusaoAnexos::setEspera(int ms)
{
    m_espera = qMax(0, ms);
}

void ExclusaoAnexos::excluir(const AnexoNaPasta &anexo)
{
    QThreadPool::globalInstance()->start([registro = m_registro, anexo] {
        bool excluido = false;
        if (excluirSeForOMesmo(anexo, excluido))
            registro->esquecer({ anexo });
    });
}

void ExclusaoAnexos::Agendar(const AnexoNaPasta &anexo)
{
    // Recorded before the wait begins: a run that ends within it leaves a file the next start knows.
    m_registro->gravar(anexo);
    const int espera = m_espera;
    QMetaObject::invokeMethod(
        this,
        [this, anexo, espera] {
            QTimer::singleShot(espera, this, [this, anexo] {
                // A row naming the same file without a BLOB may still need it for a new send; the
                // file then goes with that row.
                if (!mantido(anexo.caminho()))
                    excluir(anexo);
            });
        },
        Qt::QueuedConnection);
}

void ExclusaoAnexos::ManterAteConcluir(qint64 RegistroId, const AnexoNaPasta &anexo)
{
    QMutexLocker lock(&m_mutex);
    auto &mantido = m_mantidos[anexo.caminho()];
    // A file put in place of an earlier one under the name is the one sent last, and the one to delete.
    mantido.first = anexo;
    mantido.second.insert(RegistroId);
}

void ExclusaoAnexos::RegistroConcluido(qint64 RegistroId)
{
    QList<AnexoNaPasta> livres;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_mantidos.begin(); it != m_mantidos.end();) {
            it->second.remove(RegistroId);
            if (it->second.isEmpty()) {
                livres.append(it->first);
                it = m_mantidos.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const AnexoNaPasta &anexo : std::as_const(livres))
        excluir(anexo);
}

bool ExclusaoAnexos::mantido(const QString &caminho) const
{
    QMutexLocker lock(&m_mutex);
    return m_mantidos.contains(caminho);
}

void ExclusaoAnexos::ExcluirProprios()
{
    QList<AnexoNaPasta> proprios;
    {
        QMutexLocker lock(&m_registro->mutex);
        proprios = m_registro->proprios;
    }
    QList<AnexoNaPasta> resolvidos;
    for (const AnexoNaPasta &anexo : std::as_const(proprios)) {
        bool excluido = false;
        if (excluirSeForOMesmo(anexo, excluido))
            resolvidos.append(anexo);
    }
    m_registro->esquecer(resolvidos);
}

void ExclusaoAnexos::ExcluirSobras()
{
    Registro &r = *m_registro;
    QMutexLocker lock(&r.mutex);
    QList<AnexoNaPasta> gravados;
    QString erro;
    bool ok = r.comCache(
        [&](ConexaoCacheIDs &cache, QString &e) {
            QSqlQuery q(cache.db());
            q.setForwardOnly(true);
            if (!ConexaoCacheIDs::Executar(q,
                    QStringLiteral("SELECT PASTA, NOME, DISPOSITIVO, NUMERO, MODIFICADO FROM ANEXOS_GRAVADOS"), {}, e))
                return false;
            while (Vigiar(q, [&] { return q.next(); })) {
                gravados.append({ q.value(0).toString(), q.value(1).toString(),
                    { quint64(q.value(2).toLongLong()), quint64(q.value(3).toLongLong()), q.value(4).toLongLong() } });
            }
            return true;
        },
        erro);
    if (!ok) {
        if (r.log)
            r.log(QStringLiteral("Não foi possível consultar no cache local os anexos deixados na pasta Anexos: ")
                    + erro + QStringLiteral("."),
                true);
        return;
    }
    int excluidos = 0;
    QList<QVariantList> resolvidos;
    for (const AnexoNaPasta &anexo : std::as_const(gravados)) {
        bool excluido = false;
        if (excluirSeForOMesmo(anexo, excluido))
            resolvidos.append(chave(anexo));
        excluidos += excluido ? 1 : 0;
    }
    if (!resolvidos.isEmpty()) {
        r.comCache([&](ConexaoCacheIDs &cache,
                       QString &e) { return ConexaoCacheIDs::ExecutarCada(cache.db(), kApagar, resolvidos, e); },
            erro);
    }
    if (excluidos > 0 && r.log) {
        r.log(excluidos == 1
                ? QStringLiteral("Excluído 1 anexo deixado na pasta Anexos pela execução anterior.")
                : QStringLiteral("Excluídos %1 anexos deixados na pasta Anexos pela execução anterior.").arg(excluidos),
            false);
    }
}
