#include "TesteConexao.h"

#include "MessageBoxes.h"

#include <QDir>

std::unique_ptr<TFDConnection> CriarConexaoTeste(const CamposConexaoTeste &campos)
{
    auto con = std::make_unique<TFDConnection>();
    const QString driver = campos.driver.toUpper();
    con->setLoginPrompt(false);
    con->setIdentificador(driver);

    if (driver == QLatin1String("DBF") || driver == QLatin1String("PARADOX")) {
        con->setDriverID(QStringLiteral("ODBC"));
        con->addParam(driver == QLatin1String("DBF") ? QStringLiteral("ODBCDriver=Microsoft dBase Driver (*.dbf)")
                                                     : QStringLiteral("ODBCDriver=Microsoft Paradox Driver (*.db )"));
        con->setDatabase(campos.banco);
        return con;
    }

    con->setDriverID(campos.driver);
    con->setDatabase(campos.banco);
    con->setUserName(campos.usuario);
    con->setPassword(campos.senha);
    if (driver != QLatin1String("SQLITE")) {
        con->addParam(QStringLiteral("Server=") + campos.host);
        con->addParam(QStringLiteral("Port=") + campos.porta);
    }
    con->addParam(QStringLiteral("CharacterSet=UTF8"));
    if (driver == QLatin1String("FB")) {
        con->addParam(QStringLiteral("Protocol=ipTCPIP"));
        con->addParam(QStringLiteral("SQLDialect=3"));
    } else if (driver == QLatin1String("ORA") || driver == QLatin1String("MSSQL")) {
        con->addParam(QStringLiteral("OSAuthent=No"));
    } else if (driver == QLatin1String("MYSQL")) {
        con->addParam(QStringLiteral("SSLMode=DISABLED"));
    }
    return con;
}

void TestarConexao(const CamposConexaoTeste &campos, MessageBoxes &caixas, const CursorEsperaFn &cursor)
{
    if (campos.driver.toUpper() == QLatin1String("INI")) {
        if (!campos.banco.isEmpty() && QDir(campos.banco).exists())
            caixas.information(QStringLiteral("Diretório de arquivos INI encontrado com sucesso!"));
        else
            caixas.error(QStringLiteral("Erro no caminho INI: ") + QStringLiteral("O diretório informado não existe."));
        return;
    }

    const std::unique_ptr<TFDConnection> con = CriarConexaoTeste(campos);
    QString erro;
    bool aberta = false;
    {
        // Restored before any box is shown, whatever happens while connecting.
        struct Espera
        {
            const CursorEsperaFn &fn;
            explicit Espera(const CursorEsperaFn &f)
                : fn(f)
            {
                if (fn)
                    fn(true);
            }
            ~Espera()
            {
                if (fn)
                    fn(false);
            }
        } espera(cursor);
        aberta = con->Open(erro);
    }
    if (aberta)
        caixas.information(QStringLiteral("CONECTADO COM SUCESSO!"));
    else
        caixas.error(QStringLiteral("ERRO AO CONECTAR:\r\n\r\n") + erro);
}
