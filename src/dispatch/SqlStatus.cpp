#include "dispatch/SqlStatus.h"

#include "config/Mapeamento.h"
#include "database/SqlDialeto.h"
#include "platform/DravolenError.h"

void ExigirIdentificadores(std::initializer_list<QString> nomes)
{
    for (const QString &nome : nomes) {
        QString erro;
        if (!IdentificadorSqlValido(nome, &erro))
            throw DravolenError(erro);
    }
}

ComandoSql SqlAtualizarStatus(const MapeamentoCampos &n, qint64 Id, int NovoStatus, int StatusEsperado,
    const QString &colunaErro, const QString &motivo)
{
    ExigirIdentificadores({ n.Tabela, n.CampoID, n.CampoStatus });
    ComandoSql c;
    c.sql = QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
        + QStringLiteral(" = :NovoStatus");
    c.parametros = { { QStringLiteral("NovoStatus"), NovoStatus }, { QStringLiteral("ParID"), Id } };
    if (!colunaErro.isEmpty()) {
        c.sql += QStringLiteral(", ") + colunaErro + QStringLiteral(" = :Motivo");
        c.parametros.append({ QStringLiteral("Motivo"), motivo });
    }
    c.sql += QStringLiteral(" WHERE ") + n.CampoID + QStringLiteral(" = :ParID");
    if (StatusEsperado >= 0) {
        c.sql += QStringLiteral("\nAND ") + n.CampoStatus + QStringLiteral(" = :StatusEsperado");
        c.parametros.append({ QStringLiteral("StatusEsperado"), StatusEsperado });
    }
    return c;
}

QString SqlMarcarProcessado(const MapeamentoCampos &n, const QString &driver, const QString &colunaErro)
{
    ExigirIdentificadores({ n.Tabela, n.CampoID, n.CampoStatus, n.CampoDataProc, n.CampoHoraProc });
    return QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoDataProc + QStringLiteral(" = ")
        + ExpressaoDataAtual(driver) + QStringLiteral(", ") + n.CampoHoraProc + QStringLiteral(" = ")
        + ExpressaoHoraAtual(driver) + QStringLiteral(", ") + n.CampoStatus + QStringLiteral(" = 1")
        + (colunaErro.isEmpty() ? QString() : QStringLiteral(", ") + colunaErro + QStringLiteral(" = NULL"))
        + QStringLiteral(" WHERE ") + n.CampoID + QStringLiteral(" = :ParID");
}

QString SqlApagarRegistro(const MapeamentoCampos &n)
{
    ExigirIdentificadores({ n.Tabela, n.CampoID });
    return QStringLiteral("DELETE FROM ") + n.Tabela + QStringLiteral(" WHERE ") + n.CampoID
        + QStringLiteral(" = :ParID");
}

ComandoSql SqlLimparProcessados(const MapeamentoCampos &n, const QDate &dataCorte)
{
    ExigirIdentificadores({ n.Tabela, n.CampoStatus, n.CampoDataProc });
    return { QStringLiteral("DELETE FROM ") + n.Tabela + QStringLiteral(" WHERE ") + n.CampoStatus
            + QStringLiteral(" = 1 AND ") + n.CampoDataProc + QStringLiteral(" < :DataCorte"),
        { { QStringLiteral("DataCorte"), dataCorte } } };
}

QString SqlListarAguardando(const MapeamentoCampos &n)
{
    ExigirIdentificadores({ n.Tabela, n.CampoStatus, n.CampoID, n.CampoDestino });
    return QStringLiteral("SELECT ") + n.CampoID + QStringLiteral(", ") + n.CampoDestino + QStringLiteral(" FROM ")
        + n.Tabela + QStringLiteral(" WHERE ") + n.CampoStatus + QStringLiteral(" = 2");
}

QString SqlDevolverAguardando(const MapeamentoCampos &n)
{
    ExigirIdentificadores({ n.Tabela, n.CampoStatus });
    return QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
        + QStringLiteral(" = 0 WHERE ") + n.CampoStatus + QStringLiteral(" = 2");
}

QString SqlDevolverUmAguardando(const MapeamentoCampos &n)
{
    ExigirIdentificadores({ n.Tabela, n.CampoID, n.CampoStatus });
    return QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
        + QStringLiteral(" = 0 WHERE ") + n.CampoID + QStringLiteral(" = :ParID AND ") + n.CampoStatus
        + QStringLiteral(" = 2");
}
