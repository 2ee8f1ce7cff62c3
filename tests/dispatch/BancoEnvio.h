#pragma once

#include "common/TestServers.h"
#include "platform/DravolenError.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>

// An integration table of this process on the data source that Config.ini of the current data folder
// names (SQLite file or a test server), with a BIGINT identifier and the attachment columns; dropped on
// destruction.
class BancoEnvio
{
public:
    // `driver`: "SQLITE" (file `arquivoSqlite`), "PG", "MYSQL" or "FB". Writes the Banco and Mapeamento
    // sections of Config.ini in `pastaDados` (followed by `extra`), creates the table. Throws
    // DravolenError.
    BancoEnvio(
        const QString &pastaDados, const QString &driver, const QString &arquivoSqlite, const QString &extra = {});
    // The same on a server of the test's own (a private instance) instead of the shared test server.
    BancoEnvio(const QString &pastaDados, const QString &driver, const TestServers::Servidor &servidor,
        const QString &extra = {});
    ~BancoEnvio();

    QString tabela() const { return m_tabela; }

    struct Linha
    {
        QVariant id = 0; // bound as given
        QVariant destino = {}; // null for none
        QString texto = {};
        QVariant nomeArquivo = {}; // null for none
        QByteArray arquivo = {}; // empty: null
        int status = 0;
        QDate dataProcessado = {};
    };
    void inserir(const Linha &linha);
    void inserirVarios(int primeiro, int quantos, const QString &destino, const QByteArray &arquivo = {});
    void executar(const QString &sql, const QVariantList &valores = {}) const;

    static constexpr int SemLinha = -2;
    int status(qint64 id) const;
    QVariant dataProcessado(qint64 id) const;
    int contar(const QString &where = {}) const;

private:
    void criar(
        const QString &pastaDados, TestServers::Servidor servidor, const QString &arquivoSqlite, const QString &extra);
    QVariant valor(const QString &sql, const QVariantList &valores) const;

    QString m_driver;
    QString m_tabela;
};

// The table, or null with the reason in `erro` (for the caller's QVERIFY2).
template <typename... Args> std::unique_ptr<BancoEnvio> criarBancoEnvio(QString &erro, Args &&...args)
{
    try {
        return std::make_unique<BancoEnvio>(std::forward<Args>(args)...);
    } catch (const DravolenError &e) {
        erro = e.message();
        return nullptr;
    }
}
