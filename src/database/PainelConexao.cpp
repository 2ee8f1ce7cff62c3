#include "database/PainelConexao.h"

#include "config/ConfiguracaoIni.h"
#include "config/IniFile.h"
#include "database/DriverBanco.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

QMutex g_painelMutex;
PainelConexaoFn g_painel;

// The last element of a path as the panel shows it: Windows and POSIX separators and a drive colon
// all count, since Config.ini may come from either kind of machine.
QString UltimoElemento(const QString &path)
{
    qsizetype i = path.size() - 1;
    while (i >= 0 && path.at(i) != u'\\' && path.at(i) != u'/' && path.at(i) != u':')
        --i;
    return path.mid(i + 1);
}

bool NaThreadPrincipal()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TextosPainelConexao MontarTextosPainelConexao(const IniFile &ini)
{
    const ConfigBanco banco = ConfigBanco::Ler(ini);
    const QString driver = banco.identificador();
    const QString database = banco.Database.value_or(QStringLiteral("..."));
    const DriverBanco *linha = DriverPorIdentificador(driver);

    TextosPainelConexao textos;
    textos.driver = QStringLiteral("DRIVER: ") + driver;
    if (linha && linha->modoPastaINI()) {
        QString pasta = database;
        if (pasta.endsWith(u'\\') || pasta.endsWith(u'/'))
            pasta.chop(1);
        textos.host = QStringLiteral("MODO: ARQUIVO");
        textos.database = QStringLiteral("PASTA: ") + UltimoElemento(pasta);
    } else {
        textos.host = QStringLiteral("HOST: ") + banco.Server.value_or(QString(ConfigBanco::ServidorPadrao));
        // The default driver's port whatever the driver, as the panel always showed it.
        textos.porta = QStringLiteral("PORTA: ") + banco.Port.value_or(QString::number(DriverPadrao().portaPadrao));
        textos.database = QStringLiteral("DB: ") + UltimoElemento(database);
    }
    return textos;
}

void DefinirPainelConexao(PainelConexaoFn fn)
{
    QMutexLocker lock(&g_painelMutex);
    g_painel = std::move(fn);
}

void AtualizarPainelConexao(const IniFile &ini)
{
    // Background callers (dispatch pass, time-outs, result events) must never touch the window.
    if (!NaThreadPrincipal())
        return;
    PainelConexaoFn fn;
    {
        QMutexLocker lock(&g_painelMutex);
        fn = g_painel;
    }
    if (fn)
        fn(MontarTextosPainelConexao(ini));
}
