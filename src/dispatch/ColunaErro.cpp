#include "dispatch/ColunaErro.h"

#include "database/DriverBanco.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "database/SqlDialeto.h"
#include "database/TFDConnection.h"

#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

struct Estado
{
    bool usar = false;
    int tamanho = 0;
};

QMutex g_mutex;
QHash<QByteArray, Estado> g_colunas; // per settings and column: found, or told and given up

QByteArray chave(const FonteConfigurada &fonte)
{
    return fonte.chaveConexao + '\n' + fonte.mapeamento.Tabela.toUtf8() + '\n' + fonte.mapeamento.CampoErro.toUtf8();
}

void relatar(const LogConsoleFn &log, const QString &nome, const QString &porque)
{
    if (log) {
        log(QStringLiteral("Campo de erro (CampoErro) \"") + nome + QStringLiteral("\" não pode ser usado: ") + porque
                + QStringLiteral(". O motivo das falhas não será gravado no registro."),
            true);
    }
}

bool consultar(const QSqlDatabase &db, const QString &sql, QSqlRecord &registro, QString &erro)
{
    QSqlQuery q(db);
    if (!Vigiar(db, [&] { return q.exec(sql); })) {
        erro = TextoErroBanco(q.lastError());
        return false;
    }
    registro = q.record();
    return true;
}

} // namespace

std::optional<ColunaErro::Uso> ColunaErro::Consultar(
    const FonteConfigurada &fonte, const TFDConnection &conexao, const LogConsoleFn &log)
{
    const QString nome = fonte.mapeamento.CampoErro;
    if (nome.isEmpty())
        return std::nullopt;
    const QByteArray k = chave(fonte);
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_colunas.constFind(k);
        if (it != g_colunas.cend())
            return it->usar ? std::optional<Uso>(Uso { nome, it->tamanho }) : std::nullopt;
    }

    Estado estado;
    QString erro;
    if (!IdentificadorSqlValido(nome)) {
        relatar(log, nome, QStringLiteral("não é um nome de campo válido"));
    } else {
        const QSqlDatabase db = conexao.database();
        QSqlRecord registro;
        if (consultar(db,
                QStringLiteral("SELECT ") + nome + QStringLiteral(" FROM ") + fonte.mapeamento.Tabela
                    + QStringLiteral(" WHERE 1 = 0"),
                registro, erro)) {
            estado.usar = true;
            const DriverBanco *driver = DriverPorIdentificador(conexao.identificador());
            const int porCaractere = driver ? qMax(1, driver->bytesPorCaractere) : 1;
            const int comprimento = registro.count() > 0 ? registro.field(0).length() : -1;
            estado.tamanho = comprimento > 0 ? qMax(1, comprimento / porCaractere) : 0;
        } else {
            // Only a table that answers without the column proves the column missing; anything else
            // (a connection lost, a table renamed) is not settled now and is looked at again next time.
            QString erroTabela;
            if (!consultar(db,
                    QStringLiteral("SELECT * FROM ") + fonte.mapeamento.Tabela + QStringLiteral(" WHERE 1 = 0"),
                    registro, erroTabela))
                return std::nullopt;
            relatar(log, nome,
                QStringLiteral("a tabela ") + fonte.mapeamento.Tabela + QStringLiteral(" não tem esse campo (") + erro
                    + u')');
        }
    }
    QMutexLocker lock(&g_mutex);
    g_colunas.insert(k, estado);
    return estado.usar ? std::optional<Uso>(Uso { nome, estado.tamanho }) : std::nullopt;
}

void ColunaErro::Descartar(const FonteConfigurada &fonte, const QString &erro, const LogConsoleFn &log)
{
    {
        QMutexLocker lock(&g_mutex);
        Estado &estado = g_colunas[chave(fonte)];
        if (!estado.usar)
            return;
        estado.usar = false;
    }
    relatar(log, fonte.mapeamento.CampoErro, QStringLiteral("a gravação falhou (") + erro + u')');
}
