#include "history/ConsultaHistorico.h"

#include "database/DriverBanco.h"

#include <QSqlQuery>
#include <QVariant>

QStringList ItensFiltroStatus()
{
    return { QStringLiteral("Todos"), QStringLiteral("0 - Pendentes"), QStringLiteral("1 - Sucesso (Confirmado)"),
        QStringLiteral("2 - Falhas / Timeout"), QStringLiteral("Falhas Definitivas") };
}

QString CondicaoFiltroStatus(int posicao, const QString &campoStatus, int statusFalha)
{
    switch (posicao) {
    case PosicaoFiltroAbandonados:
        // A whole number read from Config.ini, written as the other items write theirs.
        return QStringLiteral(" AND ") + campoStatus + QStringLiteral(" = ") + QString::number(statusFalha)
            + QStringLiteral(" ");
    case 1:
        return QStringLiteral(" AND (") + campoStatus + QStringLiteral(" = 0 OR ") + campoStatus
            + QStringLiteral(" IS NULL) ");
    case 2:
        return QStringLiteral(" AND ") + campoStatus + QStringLiteral(" = 1 ");
    case 3:
        return QStringLiteral(" AND ") + campoStatus + QStringLiteral(" = 2 ");
    default:
        // A negative status is the business system's own mark; "Todos" leaves it out.
        return QStringLiteral(" AND (") + campoStatus + QStringLiteral(" >= 0 OR ") + campoStatus
            + QStringLiteral(" IS NULL) ");
    }
}

QString MontarSqlHistorico(const QString &tabela, const QString &campoDataProc, const QString &condicaoStatus)
{
    const QStringList linhas {
        QStringLiteral("SELECT * FROM ") + tabela,
        QStringLiteral("WHERE (") + campoDataProc + QStringLiteral(" BETWEEN :DtIn AND :DtFim OR ") + campoDataProc
            + QStringLiteral(" IS NULL)"),
        condicaoStatus,
        QStringLiteral("ORDER BY ") + campoDataProc + QStringLiteral(" DESC"),
    };
    return linhas.join(u'\n');
}

QDateTime InicioDoDia(const QDate &inicio)
{
    return QDateTime(inicio, QTime(0, 0, 0, 0));
}

QDateTime FimDoDia(const QDate &fim)
{
    return QDateTime(fim, QTime(23, 59, 59, 999));
}

void VincularPeriodoHistorico(QSqlQuery &query, const QString &identificador, const QDate &inicio, const QDate &fim)
{
    const DriverBanco *driver = DriverPorIdentificador(identificador);
    const PeriodoHistorico forma = driver ? driver->periodoHistorico : DriverBanco {}.periodoHistorico;
    const QDateTime de = InicioDoDia(inicio);
    const QDateTime ate = FimDoDia(fim);
    if (forma == PeriodoHistorico::TextoIso) {
        // SQLite keeps dates as text and compares them as text. A date written alone ("2024-05-10", as
        // CURRENT_DATE writes it) sorts before "2024-05-10T00:00:00.000", so the day's start goes in
        // as the bare day; the end keeps the "T" form, which sorts after both "2024-05-10 hh:mm" and
        // "2024-05-10Thh:mm".
        query.bindValue(QStringLiteral(":DtIn"), de.date().toString(Qt::ISODate));
        query.bindValue(QStringLiteral(":DtFim"), ate.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    } else if (forma == PeriodoHistorico::TextoSemZona) {
        // The PostgreSQL client sends a QDateTime as a UTC timestamp with time zone, which a date column
        // meets in the session's time zone: the day could shift. A literal without zone takes the
        // column's own type (date, timestamp) and means the local day, as the user picked it.
        query.bindValue(QStringLiteral(":DtIn"), de.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        query.bindValue(QStringLiteral(":DtFim"), ate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    } else {
        query.bindValue(QStringLiteral(":DtIn"), de);
        query.bindValue(QStringLiteral(":DtFim"), ate);
    }
}
