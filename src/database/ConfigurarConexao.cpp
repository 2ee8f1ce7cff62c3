#include "database/TFDConnection.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/DriverBanco.h"
#include "database/PainelConexao.h"

#include <QDir>

void ConfigurarParametros(TFDConnection &connection, const ConfigBanco &banco)
{
    const QString identificador = banco.identificador();
    const DriverBanco *driver = DriverPorIdentificador(identificador);
    connection.Close();
    connection.ClearParams();
    connection.setLoginPrompt(false);
    connection.setDriverID(driver && !driver->idConexao.isEmpty() ? QString(driver->idConexao) : identificador);
    connection.setIdentificador(identificador);
    connection.setDatabase(banco.Database.value_or(QString()));
    connection.setUserName(banco.User_Name);
    connection.setPassword(banco.Password);
    connection.setTempoLimite(banco.TempoLimiteSegundos);
    for (const QString &linha : ParametrosConexao(driver, banco.Server, banco.Port))
        connection.addParam(linha);
}

bool AbrirConexao(TFDConnection &connection, const ConfigBanco &banco, QString &errorText)
{
    errorText.clear();
    const DriverBanco *driver = DriverPorIdentificador(banco.identificador());
    // Nothing names a data source (no Config.ini, no Database): no driver is asked, since its error
    // about an empty name would not tell the user what is missing.
    const QString database = banco.Database.value_or(QString());
    if (driver && driver->modoPastaINI()) {
        if (!database.isEmpty() && QDir(database).exists())
            return true;
        errorText = database.isEmpty() ? QString::fromUtf8(TextoSemFonteDados)
                                       : QStringLiteral("Pasta de arquivos INI não encontrada.");
        return false;
    }
    ConfigurarParametros(connection, banco);
    if (database.isEmpty()) {
        errorText = QString::fromUtf8(TextoSemFonteDados);
        return false;
    }
    return connection.Open(errorText);
}

bool ConfigurarConexao(TFDConnection *connection, QString &errorText)
{
    errorText.clear();
    if (!connection)
        return false;

    const IniFile ini(ObterCaminhoConfig());
    const ConfigBanco banco = ConfigBanco::Ler(ini);
    AtualizarPainelConexao(ini);
    return AbrirConexao(*connection, banco, errorText);
}
