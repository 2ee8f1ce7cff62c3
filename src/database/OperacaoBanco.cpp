#include "database/OperacaoBanco.h"

#include "config/TempoLimiteBanco.h"
#include "database/InterrupcaoNativa.h"
#include "database/VigiaBanco.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace {

constexpr char kTempoLimite[] = "dravolenTempoLimite";
constexpr char kInterrompida[] = "dravolenInterrompida";

// Seconds of the limit when the last operation guarded on this thread ran past it, else 0.
thread_local int t_esgotadaSegundos = 0;

std::atomic<quint64> g_naThreadPrincipal { 0 };

bool naThreadPrincipal()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

OperacaoBanco::OperacaoBanco(const QSqlDatabase &conexao)
{
    armar(conexao.driver(), QVariant());
}

OperacaoBanco::OperacaoBanco(const QSqlQuery &consulta)
{
    const QSqlResult *resultado = consulta.result();
    armar(consulta.driver(), resultado ? resultado->handle() : QVariant());
}

void OperacaoBanco::armar(const QSqlDriver *driver, const QVariant &instrucao)
{
    if (naThreadPrincipal())
        g_naThreadPrincipal.fetch_add(1, std::memory_order_relaxed);
    t_esgotadaSegundos = 0;
    m_segundos = TempoLimite(driver);
    if (m_segundos <= 0)
        return;
    m_driver = const_cast<QSqlDriver *>(driver);
    // With no primitive the deadline is still kept, so the failure, if it comes, says why.
    m_prazo = VigiaBanco::Monotonico::now() + std::chrono::seconds(m_segundos);
    m_chave = VigiaBanco::instancia().armar(m_prazo, InterrupcaoNativa(driver, instrucao));
}

OperacaoBanco::~OperacaoBanco()
{
    if (!m_chave)
        return;
    if (!VigiaBanco::instancia().desarmar(m_chave) && VigiaBanco::Monotonico::now() < m_prazo)
        return;
    // Interrupted, or ended by the client library's own time-out (MariaDB's) at about the same moment:
    // either way nobody knows what the connection still holds, so it is not used again.
    m_driver->setProperty(kInterrompida, true);
    t_esgotadaSegundos = m_segundos;
}

quint64 OperacaoBanco::NaThreadPrincipal()
{
    return g_naThreadPrincipal.load(std::memory_order_relaxed);
}

void OperacaoBanco::DefinirTempoLimite(QSqlDriver *driver, int segundos)
{
    if (driver)
        driver->setProperty(kTempoLimite, segundos);
}

int OperacaoBanco::TempoLimite(const QSqlDriver *driver)
{
    return driver ? driver->property(kTempoLimite).toInt() : 0;
}

bool OperacaoBanco::Interrompida(const QSqlDriver *driver)
{
    return driver && driver->property(kInterrompida).toBool();
}

QString TextoErroBanco(const QSqlError &erro)
{
    if (t_esgotadaSegundos > 0)
        return TempoLimiteBanco::TextoEsgotado(t_esgotadaSegundos);
    const QString texto = erro.text().trimmed();
    return texto.isEmpty() ? erro.nativeErrorCode() : texto;
}
