#include "Conexao.h"

#include "DataFolder.h"
#include "IniFile.h"
#include "PainelConexao.h"
#include "Senha.h"
#include "TempoLimiteBanco.h"

#include <QDir>

namespace {

const QString kBanco = QStringLiteral("Banco");

QString Ler(const IniFile &ini, const char *key, const QString &defaultValue = QString())
{
    return ini.ReadString(kBanco, QLatin1String(key), defaultValue);
}

} // namespace

bool ConfigurarConexao(TFDConnection *connection, QString &errorText)
{
    errorText.clear();
    if (!connection)
        return false;

    const IniFile ini(ObterCaminhoConfig());
    const QString driver = Ler(ini, "DriverID", QStringLiteral("FB")).toUpper();

    if (driver == QLatin1String("INI")) {
        AtualizarPainelConexao(ini);
        const QString pasta = Ler(ini, "Database");
        if (!pasta.isEmpty() && QDir(pasta).exists())
            return true;
        errorText = QStringLiteral("Pasta de arquivos INI não encontrada.");
        return false;
    }

    connection->Close();
    connection->ClearParams();
    connection->setLoginPrompt(false);
    connection->setDriverID(driver);
    connection->setIdentificador(driver);
    connection->setDatabase(Ler(ini, "Database"));
    connection->setUserName(Ler(ini, "User_Name"));
    connection->setPassword(RevelarSenha(Ler(ini, "Password")));
    connection->setTempoLimite(TempoLimiteBanco::Ler(ini));

    // Defaults only for a missing key; a key present and empty passes an empty value.
    const auto servidorEPorta = [&](const char *portaPadrao) {
        connection->addParam(QStringLiteral("Server=") + Ler(ini, "Server", QStringLiteral("127.0.0.1")));
        connection->addParam(QStringLiteral("Port=") + Ler(ini, "Port", QLatin1String(portaPadrao)));
    };

    if (driver == QLatin1String("FB")) {
        const QString server = Ler(ini, "Server");
        const QString port = Ler(ini, "Port");
        if (!server.trimmed().isEmpty())
            connection->addParam(QStringLiteral("Server=") + server);
        if (!port.trimmed().isEmpty())
            connection->addParam(QStringLiteral("Port=") + port);
        connection->addParam(QStringLiteral("Protocol=ipTCPIP"));
        connection->addParam(QStringLiteral("SQLDialect=3"));
        connection->addParam(QStringLiteral("OpenMode=omOpen"));
        connection->addParam(QStringLiteral("CharacterSet=UTF8"));
    } else if (driver == QLatin1String("MYSQL")) {
        servidorEPorta("3306");
        connection->addParam(QStringLiteral("SSLMode=DISABLED"));
    } else if (driver == QLatin1String("PG")) {
        servidorEPorta("5432");
    } else if (driver == QLatin1String("MSSQL")) {
        servidorEPorta("1433");
        connection->addParam(QStringLiteral("OSAuthent=No"));
    } else if (driver == QLatin1String("SQLITE")) {
        connection->addParam(QStringLiteral("Protocol=ipTCPIP"));
        connection->addParam(QStringLiteral("SQLDialect=3"));
        connection->addParam(QStringLiteral("OpenMode=ReadWrite"));
        connection->addParam(QStringLiteral("LockingMode=Normal"));
    } else if (driver == QLatin1String("DBF")) {
        connection->setDriverID(QStringLiteral("ODBC"));
        connection->addParam(QStringLiteral("ODBCDriver=Microsoft dBase Driver (*.dbf)"));
        connection->setDatabase(Ler(ini, "Database"));
    } else if (driver == QLatin1String("PARADOX")) {
        connection->setDriverID(QStringLiteral("ODBC"));
        // The blank before the parenthesis is part of the name the driver is registered under.
        connection->addParam(QStringLiteral("ODBCDriver=Microsoft Paradox Driver (*.db )"));
        connection->setDatabase(Ler(ini, "Database"));
    }
    connection->addParam(QStringLiteral("CharacterSet=UTF8"));

    AtualizarPainelConexao(ini);

    return connection->Open(errorText);
}
