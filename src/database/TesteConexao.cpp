/*
 * Tests the connection settings typed in the dialog and reports the result in a message box. A
 * driver that works on a folder of INI files only has its folder checked; for the others a
 * temporary connection is built, opened and destroyed on return. The busy cursor surrounds just
 * the opening, through a local object whose constructor and destructor call the given function.
 */
#include "database/TesteConexao.h"

#include "config/MessageBoxes.h"
#include "database/DriverBanco.h"

#include <QDir>

std::unique_ptr<TFDConnection> CriarConexaoTeste(const CamposConexaoTeste &campos)
{
    auto con = std::make_unique<TFDConnection>();
    const QString identificador = campos.driver.toUpper();
    const DriverBanco *driver = DriverPorIdentificador(identificador);
    con->setLoginPrompt(false);
    con->setIdentificador(identificador);

    // Folder-based ODBC drivers take their id from the driver's entry and get no user or password;
    // an unknown driver goes to the other branch, with the dialog's text as its id.
    if (driver && driver->acesso == AcessoQt::OdbcPasta) {
        con->setDriverID(driver->idConexao);
    } else {
        con->setDriverID(campos.driver);
        con->setUserName(campos.usuario);
        con->setPassword(campos.senha);
    }
    con->setDatabase(campos.banco);
    for (const QString &linha : ParametrosTeste(driver, campos.host, campos.porta))
        con->addParam(linha);
    return con;
}

void TestarConexao(const CamposConexaoTeste &campos, MessageBoxes &caixas, const CursorEsperaFn &cursor)
{
    const DriverBanco *driver = DriverPorIdentificador(campos.driver);
    if (driver && driver->modoPastaINI()) {
        // An empty path is refused first because QDir treats it as the current directory.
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
                // The function may be empty, and calling an empty std::function throws.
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
